#pragma once

#include "common/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Serialization
{
    // The standard alphabet with "=" padding and no line breaks.
    std::string EncodeBase64(const std::uint8_t* bytes, std::size_t count);

    // Padding is required and only tab, line feed, carriage return and space
    // may stand between characters or after the padding. A character above
    // 127 is invalid. On false `out` holds no meaningful bytes.
    bool DecodeBase64(const std::uint8_t* text, std::size_t length, std::vector<std::uint8_t>& out);
    bool DecodeBase64(const Common::WChar* text, std::size_t length, std::vector<std::uint8_t>& out);
}
