#pragma once

#include <cstdint>
#include <string>

namespace Common
{
    // Every name and text value of the module is UTF-16 in 16-bit units.
    typedef char16_t WChar;
    typedef std::basic_string<WChar> WString;
}
