#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace TestSupport
{
    // Lower-case hexadecimal, two digits a byte.
    inline std::string ToHex(const std::uint8_t* bytes, std::size_t count)
    {
        std::string text;
        char digits[3];
        for (std::size_t i = 0; i < count; ++i)
        {
            std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
            text += digits;
        }
        return text;
    }

    // Two digits a byte, either case; blanks between bytes are skipped.
    inline std::vector<std::uint8_t> FromHex(const std::string& text)
    {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < text.size();)
        {
            if (text[i] == ' ')
            {
                ++i;
                continue;
            }
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
            i += 2;
        }
        return bytes;
    }
}
