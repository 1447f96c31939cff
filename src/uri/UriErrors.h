#pragma once

#include "common/Error.h"

#include <cstdint>

// Error records of the URI parser: each carries the offending text besides
// the module parameter.
namespace UriErrors
{
    const std::uint32_t kEmpty = 0x260001;
    const std::uint32_t kRejected = 0x260002;
    const std::uint32_t kNotConvertible = 0x260003;
    const std::uint32_t kInvalidComponent = 0x260004;
    const std::uint32_t kInvalidEscape = 0x260005;

    // Parameter "string" as a 16-bit text.
    Common::Error MakeStringError(
        std::uint64_t lineTag, std::uint32_t code, const Common::WChar* message, const Common::WChar* text);
    // Parameter "string" as UTF-8 bytes.
    Common::Error MakeBytesError(
        std::uint64_t lineTag, std::uint32_t code, const Common::WChar* message, const char* bytes);
    // Parameter "symbol".
    Common::Error MakeSymbolError(
        std::uint64_t lineTag, std::uint32_t code, const Common::WChar* message, const Common::WChar* symbol);
}
