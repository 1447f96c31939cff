// Reads arbitrary bytes as GUID text and as UTF-8 and UTF-16 text. Every
// GUID that a text parses to formats to a text that parses back to it and
// has the GUID shape, braced or not; a text of that shape in hexadecimal
// digits parses to the GUID it spells. Any 16-bit text survives the trip
// through UTF-8, and so does whatever UTF-8 decodes.
#include "common/Guid.h"
#include "common/Text.h"

#include <cstring>
#include <memory>
#include <string>

namespace
{
    void Require(bool condition)
    {
        if (!condition)
            __builtin_trap();
    }

    bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

    std::string Upper(std::string text)
    {
        for (char& c : text)
        {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        return text;
    }

    void CheckFormatted(const Common::Guid& guid)
    {
        const std::string text = Common::GuidToString(guid);
        Require(Common::IsGuidText(text.c_str()));
        Require(Common::IsGuidText(("{" + text + "}").c_str()));
        Common::Guid again = {};
        Require(Common::GuidFromString(again, text.c_str()) && again == guid);
        const Common::WString wide = Common::GuidToWideString(guid);
        Require(wide == Common::WString(text.begin(), text.end()));
    }

    void CheckGuidText(const char* text, std::size_t length)
    {
        Common::Guid guid = {};
        const bool parsed = Common::GuidFromString(guid, text);
        if (parsed)
            CheckFormatted(guid);
        if (length != 36 || !Common::IsGuidText(text))
            return;
        // Hexadecimal digits in the 8-4-4-4-12 groups with "-" read as they are.
        bool hex = true;
        for (std::size_t i = 0; i < 36; ++i)
            hex = hex && (i == 8 || i == 13 || i == 18 || i == 23 ? text[i] == '-' : IsHexDigit(text[i]));
        if (hex)
            Require(parsed && Common::GuidToString(guid) == Upper(text));
    }

    void CheckUtf16(const Common::WChar* units, std::uint32_t count)
    {
        const Common::WString whole(units, std::char_traits<Common::WChar>::length(units));
        std::string utf8;
        std::string untilNul;
        Common::Utf16ToUtf8(utf8, units, count);
        Common::Utf16ToUtf8(untilNul, units, Common::kUntilNul);
        Require(utf8 == untilNul);
        Common::WString back;
        Common::Utf8ToUtf16(back, utf8.data(), static_cast<std::uint32_t>(utf8.size()));
        Require(back == whole);
    }

    void CheckUtf8(const char* bytes, std::uint32_t count)
    {
        Common::WString decoded;
        Common::WString untilNul;
        const bool valid = Common::Utf8ToUtf16(decoded, bytes, count);
        Require(Common::Utf8ToUtf16(untilNul, bytes, Common::kUntilNul) == valid && untilNul == decoded);
        if (!valid)
            return;
        std::string encoded;
        Common::Utf16ToUtf8(encoded, decoded.data(), static_cast<std::uint32_t>(decoded.size()));
        Common::WString again;
        Require(
            Common::Utf8ToUtf16(again, encoded.data(), static_cast<std::uint32_t>(encoded.size())) && again == decoded);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1U << 16)
        return 0;
    // Exact copies with their terminator, so that reading past it is caught.
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';
    const std::size_t length = std::strlen(text.get());
    CheckGuidText(text.get(), length);
    CheckUtf8(text.get(), static_cast<std::uint32_t>(size));

    const std::size_t unitCount = size / 2;
    std::unique_ptr<Common::WChar[]> units(new Common::WChar[unitCount + 1]);
    std::memcpy(units.get(), data, unitCount * 2);
    units[unitCount] = 0;
    CheckUtf16(units.get(), static_cast<std::uint32_t>(unitCount));

    if (size >= sizeof(Common::Guid))
    {
        Common::Guid guid;
        std::memcpy(&guid, data, sizeof guid);
        CheckFormatted(guid);
    }
    return 0;
}
