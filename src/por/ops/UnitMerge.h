#pragma once

#include "por/ModuleError.h"
#include "por/UnitFactory.h"

#include <cstdint>
#include <memory>

// Applying a diff (see DiffFormat.h) or a hand-written patch to a unit. The
// result is always a new unit made with the given factory; neither input is
// changed and the result shares nothing with them.
namespace Por
{
    namespace Util
    {
        // Applies a packed diff. Every Common::Error on the way comes out as
        // one 0xFA000C whose text shows both units (values of "Obscured" units
        // masked) and whose cause is the error met.
        std::auto_ptr<Construction::Unit> ApplyDiff(
            const View::Unit& unit, const View::Unit& diff, Construction::UnitFactory& factory);

        // Applies one level of a diff, chosen by its markers; `packed` asks
        // for "PackedDiff" on it. Errors pass unwrapped.
        std::auto_ptr<Construction::Unit> MergeByDiffKind(
            const View::Unit& unit, const View::Unit& diff, Construction::UnitFactory& factory, bool packed);

        // The merged value, without traits: the diff's value, except that two
        // composites merge property by property and two arrays are refused
        // (0xFA0001).
        std::auto_ptr<Construction::Unit> MergeValues(
            const View::Unit& left, const View::Unit& right, Construction::UnitFactory& factory);

        // Gives `result`, which has no traits yet, the unit's traits as the
        // diff's traits change them, then the traits the diff adds.
        void MergeTraits(const View::Unit& unit, const View::Unit& diff, Construction::Unit& result,
            Construction::UnitFactory& factory);

        // A new composite without traits: the base's properties as the diff's
        // properties keep, drop, merge or replace them, then those the diff
        // adds ("Added", "AddOrUpdate", "StateDeclaration").
        std::auto_ptr<Construction::Unit> MergeComposites(
            const View::CompositeValue& base, const View::CompositeValue& diff, Construction::UnitFactory& factory);
    }
}
