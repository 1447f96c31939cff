#pragma once

#include "por/Construction.h"

namespace Por
{
    // Follows the first property (in name order) of each non-empty composite
    // and returns the unit where that ends: the unit itself when it is no
    // composite or an empty one.
    Construction::Unit* FindInnermostUnit(Construction::Unit& unit);

    // Hands the processor the root, then every unit one step below it (array
    // elements in index order, property units in name order; trait values
    // are not entered), then the next level, until it answers true or no
    // level below holds an array or a composite. Each level is a fresh
    // descent from the root. Units nested deeper than kMaxUnitNesting throw
    // 0xFA000F.
    void EnumerateUnitsByLevel(const View::Unit& root, ItemProcessor<const View::Unit>& processor);
}
