#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace BenchSupport
{
    // At least `size` pseudo-random bytes, the same on every run, so that
    // our code and the peer library read identical inputs.
    inline const std::vector<std::uint8_t>& PseudoRandomBytes(std::size_t size)
    {
        static std::vector<std::uint8_t> data;
        if (data.size() < size)
        {
            data.resize(size);
            std::uint32_t state = 12345;
            for (auto& byte : data)
            {
                state = state * 1103515245U + 12345U;
                byte = static_cast<std::uint8_t>(state >> 16);
            }
        }
        return data;
    }
}
