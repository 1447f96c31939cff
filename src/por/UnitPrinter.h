#pragma once

#include "por/View.h"

namespace Por
{
    namespace Util
    {
        // Indented text for people (error messages, traces): one line per
        // value, traits in brackets under their unit, members indented under
        // their parent. The value of a unit carrying the trait "Obscured"
        // prints as "***". Throws 0xFA000F for a tree nested deeper than
        // kMaxUnitNesting.
        Common::WString PrintUnit(const View::Unit& unit);
    }
}
