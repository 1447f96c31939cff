#pragma once

#include "por/UnitFactory.h"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace Por
{
    namespace Util
    {
        // A deep copy (value and traits at every depth) made with the factory;
        // it shares nothing with the source. On failure everything built so
        // far is deleted. A source nested deeper than kMaxUnitNesting throws
        // 0xFA000F.
        std::auto_ptr<Construction::Unit> CopyUnit(const View::Unit& unit, Construction::UnitFactory& factory);
        // As CopyUnit without the unit's own traits; nested units keep theirs.
        std::auto_ptr<Construction::Unit> CopyUnitValue(const View::Unit& unit, Construction::UnitFactory& factory);
        boost::shared_ptr<Construction::Unit> CopyUnitShared(
            const View::Unit& unit, Construction::UnitFactory& factory);
        // An empty pointer gives an empty composite; a unit of another kind
        // than composite throws the type mismatch.
        std::auto_ptr<Construction::Unit> CopyAsComposite(
            const boost::shared_ptr<const View::Unit>& unit, Construction::UnitFactory& factory);

        // New units without traits of their own holding copies of the value.
        std::auto_ptr<Construction::Unit> CopyNilValue(const View::NilValue& value, Construction::UnitFactory& factory);
        std::auto_ptr<Construction::Unit> CopyArrayValue(
            const View::ArrayValue& value, Construction::UnitFactory& factory);
        std::auto_ptr<Construction::Unit> CopyCompositeValue(
            const View::CompositeValue& value, Construction::UnitFactory& factory);
    }
}
