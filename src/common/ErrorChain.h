#pragma once

#include "common/Error.h"

#include <cstdint>

namespace Common
{
    // The binary form of a whole chain: a format byte 0x01, then per record
    // its code, line tag, UTF-8 message and tagged named parameters. The
    // block is made with array new and the caller frees it; an empty error
    // gives the format byte alone. Throws std::bad_alloc when memory runs out,
    // so that a failure never reads back as the empty error.
    std::uint8_t* WriteErrorChain(const Error& error, std::uint32_t& length);

    // Rebuilds a chain from its binary form. Outside bytes are expected:
    // reading stops at the first record that is truncated or malformed and
    // keeps the records completed before it; out is empty when none was.
    void ReadErrorChain(Error& out, const std::uint8_t* bytes, std::uint32_t length);

    const std::uint8_t kErrorChainFormat = 0x01;
}
