/*
 * Merges two units by seeding an accumulator with a deep copy of the first, then walking the
 * second into it, so neither source is changed.
 */
#include "por/UnitOverlay.h"

#include "por/UnitBuilder.h"
#include "por/UnitCopy.h"
#include "por/UnitWalkers.h"

namespace Por
{
    std::auto_ptr<Construction::Unit> OverlayUnits(
        const View::Unit* first, const View::Unit* second, Construction::UnitFactory& factory)
    {
        if (!first || !second)
        {
            // With one unit there is nothing to merge, so a plain copy does.
            const View::Unit* present = first ? first : second;
            return present ? Util::CopyUnit(*present, factory) : std::auto_ptr<Construction::Unit>();
        }
        std::auto_ptr<Construction::Unit> copy = Util::CopyUnit(*first, factory);
        Util::UnitAccumulator accumulator(copy, factory);
        Util::UnitBuildingWalker building(accumulator);
        Util::WalkValueFirstGuide guide;
        Util::WalkHierarchy(*second, guide, building);
        return accumulator.Result();
    }
}
