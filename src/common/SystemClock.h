#pragma once

#include <cstdint>

namespace Common
{
    // Seconds since 1970-01-01 00:00:00 UTC, read with a 64-bit time on
    // every build: the 32-bit time_t of the 32-bit build ends in 2038.
    std::int64_t GetUnixTimeSeconds();

    // a + b, held at the ends of the 64-bit range instead of overflowing.
    std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b);
}
