#include "common/Text.h"

#include <algorithm>
#include <cstring>

namespace Common
{
    namespace
    {
        const WChar kReplacement = 0xFFFD;

        inline bool IsContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

        std::size_t WideTextLength(const WChar* text)
        {
            const WChar* end = text;
            while (*end)
                ++end;
            return static_cast<std::size_t>(end - text);
        }

        inline std::uint32_t Load32(const void* p)
        {
            std::uint32_t word;
            std::memcpy(&word, p, sizeof word);
            return word;
        }

        inline void Store32(void* p, std::uint32_t word) { std::memcpy(p, &word, sizeof word); }

        inline std::uint32_t Load16(const void* p)
        {
            std::uint16_t word;
            std::memcpy(&word, p, sizeof word);
            return word;
        }

        inline void Store16(void* p, std::uint16_t word) { std::memcpy(p, &word, sizeof word); }

        // The two bytes of a unit from 0x80 to 0x7FF, in memory order.
        inline std::uint16_t TwoByteForm(std::uint32_t unit)
        {
            return static_cast<std::uint16_t>(0x80C0 | (unit >> 6) | ((unit & 0x3F) << 8));
        }

        // The unit of a two-byte form read as one word in memory order.
        inline std::uint32_t UnitOfTwoBytes(std::uint32_t pair) { return ((pair & 0x1F) << 6) | ((pair >> 8) & 0x3F); }

        // Words of bytes or units below 0x80, none of them 0 (a 0 ends the
        // text). 32-bit words suit the 32-bit build best.
        inline bool ArePlainAsciiBytes(std::uint32_t first, std::uint32_t second)
        {
            return ((first | second) & 0x80808080U) == 0 &&
                (((first - 0x01010101U) | (second - 0x01010101U)) & 0x80808080U) == 0;
        }

        inline bool ArePlainAsciiUnits(std::uint32_t first, std::uint32_t second)
        {
            return ((first | second) & 0xFF80FF80U) == 0 &&
                (((first - 0x00010001U) | (second - 0x00010001U)) & 0x80008000U) == 0;
        }

        // Input units converted between two checks of the output's room.
        const std::size_t kUtf16Chunk = 64;
    }

    WString WidenString(const std::string& text)
    {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
        return WString(bytes, std::find(bytes, bytes + text.size(), 0));
    }

    WString WidenCString(const char* text)
    {
        if (!text)
            return WString();
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
        return WString(bytes, bytes + std::strlen(text));
    }

    void WidenLiteral(WChar*& out, const char* text)
    {
        if (!text)
        {
            out = nullptr;
            return;
        }
        const std::size_t length = std::strlen(text);
        out = new WChar[length + 1];
        for (std::size_t index = 0; index < length; ++index)
            out[index] = static_cast<unsigned char>(text[index]);
        out[length] = 0;
    }

    bool Utf16ToUtf8(std::string& out, const WChar* text, std::uint32_t length)
    {
        out.clear();
        if (!text)
            return true;
        const std::size_t count = length == kUntilNul ? WideTextLength(text) : length;
        if (count == 0)
            return true;

        // Room for ASCII plus one worst-case chunk; only other text grows it.
        out.resize(count + 3 * std::min(count, kUtf16Chunk) + 1);
        char* base = &out[0];
        char* dst = base;
        char* dstEnd = base + out.size();
        const WChar* p = text;
        const WChar* const end = text + count;
        while (p < end)
        {
            const std::size_t chunk = std::min(static_cast<std::size_t>(end - p), kUtf16Chunk);
            if (static_cast<std::size_t>(dstEnd - dst) < 3 * chunk + 1)
            {
                const std::size_t used = static_cast<std::size_t>(dst - base);
                out.resize(used + 3 * static_cast<std::size_t>(end - p) + 1);
                base = &out[0];
                dst = base + used;
                dstEnd = base + out.size();
            }
            const WChar* const chunkEnd = p + chunk;
            while (p < chunkEnd)
            {
                // Long ASCII runs four units a step.
                while (chunkEnd - p >= 4)
                {
                    const std::uint32_t first = Load32(p);
                    const std::uint32_t second = Load32(p + 2);
                    if (!ArePlainAsciiUnits(first, second))
                        break;
                    Store32(dst,
                        (first & 0xFF) | ((first >> 8) & 0xFF00) | ((second & 0xFF) << 16) |
                            ((second << 8) & 0xFF000000U));
                    dst += 4;
                    p += 4;
                }
                // Below 0x800 (Cyrillic, Greek ... with the blanks and signs
                // between their words) without a branch on the script: two
                // bytes are stored and one or both are kept.
                while (p != chunkEnd)
                {
                    const std::uint32_t unit = *p;
                    if (unit - 1U >= 0x7FFU)
                        break;
                    const bool ascii = unit < 0x80;
                    Store16(dst, static_cast<std::uint16_t>(ascii ? unit : TwoByteForm(unit)));
                    dst += ascii ? 1 : 2;
                    ++p;
                }
                if (p == chunkEnd)
                    break;
                const std::uint32_t unit = *p++;
                if (unit == 0)
                    goto done;
                if ((unit & 0xFC00) == 0xD800 && p < end && (*p & 0xFC00) == 0xDC00)
                {
                    const std::uint32_t c = 0x10000 + (((unit & 0x3FF) << 10) | (*p++ & 0x3FFU));
                    dst[0] = static_cast<char>(0xF0 | (c >> 18));
                    dst[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                    dst[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    dst[3] = static_cast<char>(0x80 | (c & 0x3F));
                    dst += 4;
                }
                else
                {
                    // Lone surrogates too: they survive the way back.
                    dst[0] = static_cast<char>(0xE0 | (unit >> 12));
                    dst[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
                    dst[2] = static_cast<char>(0x80 | (unit & 0x3F));
                    dst += 3;
                }
            }
        }
    done:
        out.resize(static_cast<std::size_t>(dst - base));
        return true;
    }

    bool Utf8ToUtf16(WString& out, const std::uint8_t* bytes, std::uint32_t length)
    {
        out.clear();
        if (!bytes)
            return true;
        const std::size_t count = length == kUntilNul ? std::strlen(reinterpret_cast<const char*>(bytes)) : length;
        if (count == 0)
            return true;

        // Every byte gives at most one unit.
        out.resize(count);
        WChar* const base = &out[0];
        WChar* dst = base;
        const std::uint8_t* p = bytes;
        const std::uint8_t* const end = bytes + count;
        std::uint32_t malformed = 0;
        while (p < end)
        {
            // Long ASCII runs eight bytes a step.
            while (end - p >= 8)
            {
                const std::uint32_t first = Load32(p);
                const std::uint32_t second = Load32(p + 4);
                if (!ArePlainAsciiBytes(first, second))
                    break;
                Store32(dst, (first & 0xFF) | ((first & 0xFF00) << 8));
                Store32(dst + 2, ((first >> 16) & 0xFF) | ((first >> 8) & 0xFF0000));
                Store32(dst + 4, (second & 0xFF) | ((second & 0xFF00) << 8));
                Store32(dst + 6, ((second >> 16) & 0xFF) | ((second >> 8) & 0xFF0000));
                dst += 8;
                p += 8;
            }
            // ASCII and two-byte forms (Cyrillic, Greek ... with the blanks
            // and signs between their words) in one loop; four bytes are read
            // as one word, so that two letters of a word go in one step.
            while (end - p >= 4)
            {
                const std::uint32_t four = Load32(p);
                if ((four & 0xC0E0C0E0U) == 0x80C080C0U)
                {
                    malformed |= (four & 0x1E) == 0 || (four & 0x1E0000) == 0;
                    dst[0] = static_cast<WChar>(UnitOfTwoBytes(four));
                    dst[1] = static_cast<WChar>(UnitOfTwoBytes(four >> 16));
                    dst += 2;
                    p += 4;
                }
                else if ((four & 0x00C0E080U) == 0x0080C000U && (four & 0xFF) != 0)
                {
                    // A blank or sign, then a letter.
                    dst[0] = static_cast<WChar>(four & 0xFF);
                    dst[1] = static_cast<WChar>(UnitOfTwoBytes(four >> 8));
                    malformed |= (four & 0x1E00) == 0;
                    dst += 2;
                    p += 3;
                }
                else if ((four & 0xC0E0) == 0x80C0)
                {
                    // A letter before a blank or sign.
                    malformed |= (four & 0x1E) == 0;
                    *dst++ = static_cast<WChar>(UnitOfTwoBytes(four));
                    p += 2;
                }
                else if ((four & 0x8080) == 0 && (four & 0xFF) != 0 && (four & 0xFF00) != 0)
                {
                    if ((four & 0x80800000U) == 0 && (four & 0xFF0000) != 0 && (four & 0xFF000000U) != 0)
                    {
                        // Four: words, digits or signs between letters.
                        Store32(dst, (four & 0xFF) | ((four & 0xFF00) << 8));
                        Store32(dst + 2, ((four >> 16) & 0xFF) | ((four >> 8) & 0xFF0000));
                        dst += 4;
                        p += 4;
                        continue;
                    }
                    // Two blanks, signs or digits.
                    dst[0] = static_cast<WChar>(four & 0xFF);
                    dst[1] = static_cast<WChar>((four >> 8) & 0xFF);
                    dst += 2;
                    p += 2;
                }
                else if ((four & 0xC0C0F0) == 0x8080E0)
                {
                    // Dashes, quotes and other signs of the three-byte forms
                    // between the words stay in the loop.
                    const std::uint32_t value = ((four & 0x0F) << 12) | ((four & 0x3F00) >> 2) | ((four >> 16) & 0x3F);
                    malformed |= value < 0x800;
                    *dst++ = static_cast<WChar>(value);
                    p += 3;
                }
                else if ((four & 0x80) == 0)
                {
                    if ((four & 0xFF) == 0)
                        goto finish;
                    *dst++ = static_cast<WChar>(four & 0xFF);
                    ++p;
                }
                else
                {
                    break;
                }
            }
            while (end - p >= 2)
            {
                const std::uint32_t two = Load16(p);
                if ((two & 0x80) == 0)
                {
                    if ((two & 0xFF) == 0)
                        goto finish;
                    *dst++ = static_cast<WChar>(two & 0xFF);
                    ++p;
                }
                else if ((two & 0xC0E0) == 0x80C0)
                {
                    // C0 and C1 lead only overlong forms.
                    malformed |= (two & 0x1E) == 0;
                    *dst++ = static_cast<WChar>(UnitOfTwoBytes(two));
                    p += 2;
                }
                else
                {
                    break;
                }
            }
            if (p == end)
                break;
            const std::uint32_t lead = *p;
            if (lead < 0x80)
            {
                if (lead == 0)
                    break;
                *dst++ = static_cast<WChar>(lead);
                ++p;
                continue;
            }
            const std::size_t rest = static_cast<std::size_t>(end - p);
            if ((lead & 0xF0) == 0xE0)
            {
                if (rest >= 3 && IsContinuation(p[1]) && IsContinuation(p[2]))
                {
                    const std::uint32_t value = ((lead & 0x0F) << 12) | ((p[1] & 0x3FU) << 6) | (p[2] & 0x3FU);
                    malformed |= value < 0x800;
                    *dst++ = static_cast<WChar>(value);
                    p += 3;
                    continue;
                }
            }
            else if ((lead & 0xF8) == 0xF0)
            {
                if (rest >= 4 && IsContinuation(p[1]) && IsContinuation(p[2]) && IsContinuation(p[3]))
                {
                    const std::uint32_t c =
                        ((lead & 0x07) << 18) | ((p[1] & 0x3FU) << 12) | ((p[2] & 0x3FU) << 6) | (p[3] & 0x3FU);
                    if (c < 0x10000)
                    {
                        *dst++ = static_cast<WChar>(c);
                        malformed = 1;
                    }
                    else if (c <= 0x10FFFF)
                    {
                        dst[0] = static_cast<WChar>(0xD800 | ((c - 0x10000) >> 10));
                        dst[1] = static_cast<WChar>(0xDC00 | ((c - 0x10000) & 0x3FF));
                        dst += 2;
                    }
                    else
                    {
                        *dst++ = kReplacement;
                        malformed = 1;
                    }
                    p += 4;
                    continue;
                }
            }
            // A stray continuation, a lead of F8 to FF, or a broken or cut
            // sequence: only the lead is replaced, the next byte starts afresh.
            *dst++ = kReplacement;
            malformed = 1;
            ++p;
        }
    finish:
        out.resize(static_cast<std::size_t>(dst - base));
        return malformed == 0;
    }

    bool ParseUnsigned(std::uint64_t& out, const WChar* text, std::uint8_t radix)
    {
        const std::uint64_t kMax = ~std::uint64_t(0);
        if (!text)
            return false;
        const bool decimalCaller = radix == 10;
        std::uint32_t base = radix;
        if (decimalCaller)
        {
            if (text[0] == 0)
                return false;
            std::size_t last = WideTextLength(text) - 1;
            if (last > 0)
            {
                while (last > 0 && text[last] == u' ')
                    --last;
                if (text[last] == u'h' || text[last] == u'H')
                    base = 16;
            }
        }
        while (*text == u' ')
            ++text;

        out = 0;
        bool digitRead = false;
        bool blankSeen = false;
        bool suffixSeen = false;
        bool prefixSeen = false;
        for (; *text; ++text)
        {
            std::uint32_t c = *text;
            if (c == u' ')
            {
                blankSeen = true;
                continue;
            }
            if (suffixSeen || blankSeen || c <= u'/')
                return false;
            if (decimalCaller)
            {
                if (c == u'h' || c == u'H')
                {
                    if (prefixSeen)
                        return false;
                    suffixSeen = true;
                    continue;
                }
                if (c == u'x' || c == u'X')
                {
                    if (!digitRead || prefixSeen || out != 0)
                        return false;
                    prefixSeen = true;
                    digitRead = false;
                    base = 16;
                    continue;
                }
            }
            if (c > u'z')
                return false;
            if (c >= u'a')
                c -= u'a' - u'A';
            if ((c > u'Z' && c < u'a') || (c > u'9' && c < u'A'))
                return false;
            const std::uint32_t value = c <= u'9' ? c - u'0' : c - u'A' + 10;
            if (value >= base)
                return false;
            if (out > kMax / base)
                return false;
            out *= base;
            if (out > kMax - value)
                return false;
            out += value;
            digitRead = true;
        }
        return digitRead;
    }

    void FormatDecimal(WChar* buffer, std::uint32_t value, std::uint8_t flags)
    {
        if (flags & kDecimalClearTen)
            std::fill(buffer, buffer + 10, u' ');
        WChar* dst = buffer;
        bool written = false;
        for (std::uint32_t divisor = 1000000000u; divisor >= 10; divisor /= 10)
        {
            const std::uint32_t digit = value / divisor;
            if (digit != 0 || written)
            {
                *dst++ = static_cast<WChar>(u'0' + digit);
                written = true;
            }
            else if (flags & kDecimalPadWithBlanks)
            {
                *dst++ = u' ';
            }
            value %= divisor;
        }
        *dst++ = static_cast<WChar>(u'0' + value);
        if (flags & kDecimalTerminate)
            *dst = 0;
    }

    WString FormatUnsigned(const std::uint32_t& value)
    {
        WChar digits[11];
        FormatDecimal(digits, value, kDecimalTerminate);
        return WString(digits);
    }

    WString FormatUnsigned64(std::uint64_t value)
    {
        WChar digits[20];
        std::size_t first = sizeof digits / sizeof digits[0];
        do
        {
            digits[--first] = static_cast<WChar>(u'0' + value % 10);
            value /= 10;
        } while (value != 0);
        return WString(digits + first, digits + sizeof digits / sizeof digits[0]);
    }
}
