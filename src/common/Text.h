#pragma once

#include "common/Types.h"

#include <cstdint>
#include <string>

namespace Common
{
    // Length argument of the UTF conversions meaning "up to the terminating 0".
    const std::uint32_t kUntilNul = 0xFFFFFFFFU;

    // Decimal text without sign, leading zeros or separators.
    WString FormatUnsigned(const std::uint32_t& value);
    WString FormatUnsigned64(std::uint64_t value);

    // One 16-bit unit per byte, zero-extended, up to the first NUL; no decoding.
    WString WidenString(const std::string& text);

    // The same widening of a C string; null gives the empty string.
    WString WidenCString(const char* text);

    // out = new WChar[strlen + 1] (freed with delete[]) holding the widened
    // text and a 0; null text gives null.
    void WidenLiteral(WChar*& out, const char* text);

    // Conversion stops after `length` units or at a 0 unit. Lone surrogates
    // are written as three bytes, so any 16-bit text survives the round trip.
    bool Utf16ToUtf8(std::string& out, const WChar* text, std::uint32_t length);

    // Conversion stops after `length` bytes or at a 0 byte. Ill-formed input
    // still decodes (a bad byte becomes U+FFFD, an overlong form its value)
    // but makes the result false. Encoded surrogates are kept as they are.
    bool Utf8ToUtf16(WString& out, const std::uint8_t* bytes, std::uint32_t length);
    inline bool Utf8ToUtf16(WString& out, const char* bytes, std::uint32_t length)
    {
        return Utf8ToUtf16(out, reinterpret_cast<const std::uint8_t*>(bytes), length);
    }

    // Case mapping in ICU's default locale; false leaves the text unchanged.
    bool ToLower(WString& text);
    bool ToUpper(WString& text);

    // Radix 10 also reads the forms 0x1F and 1Fh as hexadecimal. Blanks may
    // surround the digits. On refusal `out` keeps the digits read so far.
    bool ParseUnsigned(std::uint64_t& out, const WChar* text, std::uint8_t radix);

    // Flags of FormatDecimal.
    const std::uint8_t kDecimalPadWithBlanks = 1; // right-aligned in ten units
    const std::uint8_t kDecimalClearTen = 2; // blank the ten units first
    const std::uint8_t kDecimalTerminate = 4; // a 0 unit after the digits

    // Writes from the buffer's start; the buffer must hold eleven units.
    void FormatDecimal(WChar* buffer, std::uint32_t value, std::uint8_t flags);
}
