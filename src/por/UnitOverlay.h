#pragma once

#include "por/UnitFactory.h"

#include <memory>

namespace Por
{
    // Either unit may be null. None gives none, one a deep copy of it, both a
    // copy of the first with the second laid over it: values of existing
    // properties overwritten, missing properties added, arrays under
    // properties overwritten by position and extended, traits added at every
    // depth; the root's own value stays. When the first is an array the
    // whole second unit goes into the copy as one more element that is never
    // closed, so the result is empty.
    std::auto_ptr<Construction::Unit> OverlayUnits(
        const View::Unit* first, const View::Unit* second, Construction::UnitFactory& factory);
}
