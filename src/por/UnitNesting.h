#pragma once

#include "por/View.h"

#include <cstdint>

namespace Por
{
    // How deep the operations that recurse over a unit tree let units nest:
    // elements, property units and trait values, the root at depth 0. Far
    // beyond any real record, and well inside a host thread's stack.
    const std::uint32_t kMaxUnitNesting = 1000;

    namespace Util
    {
        // Throws Por::ModuleError 0xFA000F past the limit.
        void CheckUnitNesting(std::uint32_t depth);
        // The same for a whole tree, checked before it goes where the
        // operations recurse without the limit; reads nothing else.
        void CheckTreeNesting(const View::Unit& unit);
    }
}
