#pragma once

#include "common/Types.h"

#include <cstdint>
#include <string>

namespace Common
{
    // Decimal text without sign, leading zeros or separators.
    WString FormatUnsigned(const std::uint32_t& value);

    // One 16-bit unit per byte, zero-extended, up to the first NUL; no decoding.
    WString WidenString(const std::string& text);
}
