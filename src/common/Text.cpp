#include "common/Text.h"

namespace Common
{
    WString FormatUnsigned(const std::uint32_t& value)
    {
        WChar digits[10];
        std::size_t count = 0;
        std::uint32_t rest = value;
        do
        {
            digits[count++] = static_cast<WChar>(u'0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        WString text;
        text.reserve(count);
        while (count)
            text.push_back(digits[--count]);
        return text;
    }

    WString WidenString(const std::string& text)
    {
        WString wide;
        wide.reserve(text.size());
        for (const char c : text)
        {
            if (c == '\0')
                break;
            wide.push_back(static_cast<WChar>(static_cast<unsigned char>(c)));
        }
        return wide;
    }
}
