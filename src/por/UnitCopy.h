#pragma once

#include "por/UnitFactory.h"

#include <memory>

namespace Por
{
    namespace Util
    {
        // A deep copy (value and traits at every depth) made with the factory;
        // it shares nothing with the source.
        std::auto_ptr<Construction::Unit> CopyUnit(const View::Unit& unit, Construction::UnitFactory& factory);

        // New units without traits of their own holding copies of the value.
        std::auto_ptr<Construction::Unit> CopyNilValue(const View::NilValue& value, Construction::UnitFactory& factory);
        std::auto_ptr<Construction::Unit> CopyArrayValue(const View::ArrayValue& value, Construction::UnitFactory& factory);
        std::auto_ptr<Construction::Unit> CopyCompositeValue(
            const View::CompositeValue& value, Construction::UnitFactory& factory);
    }
}
