#include "uri/Uri.h"

#include "common/MessageCatalogue.h"
#include "common/Text.h"
#include "uri/UriErrors.h"

bool Uri::StaysLiteral(Common::WChar c, std::uint32_t flags)
{
    switch (c)
    {
        case u' ':
        case u'"':
        case u'`':
        case u'#':
        case u'%':
        case u'<':
        case u'>':
        case u'@':
        case u'[':
        case u']':
        case u'^':
        case u'{':
        case u'}':
            return false;
        case u'/':
        case u'\\':
            return (flags & kKeepSlashes) != 0;
        case u'?':
            return (flags & kKeepQuestion) != 0;
        case u':':
            return (flags & kKeepColon) != 0;
        case u'&':
            return (flags & kKeepAmpersand) != 0;
        case u'=':
            return (flags & kKeepEquals) != 0;
        case u'+':
            return (flags & kKeepPlus) != 0;
        default:
            return true;
    }
}

bool Uri::IsSlash(Common::WChar c) { return c == u'/' || c == u'\\'; }

Common::WString Uri::HexDigitText(std::uint32_t value)
{
    static const char16_t kDigits[] = u"0123456789abcdef";
    return Common::WString(1, kDigits[value & 0xF]);
}

std::uint32_t Uri::HexValue(Common::WChar c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    const Common::WChar symbol[] = {c, 0};
    throw UriErrors::MakeSymbolError(0x5E2A61C03B260005ull, UriErrors::kInvalidEscape,
        Common::GetMessageText(Common::Msg::UriInvalidEscape), symbol);
}

namespace
{
    const std::uint32_t kFlagMask = 63;

    // For each combination of the flag bits, which ASCII units are escaped;
    // units from 128 up always stay literal.
    struct EscapeTable
    {
        EscapeTable()
        {
            for (std::uint32_t flags = 0; flags <= kFlagMask; ++flags)
            {
                for (std::uint32_t c = 0; c < 128; ++c)
                    escaped[flags][c] = !Uri::StaysLiteral(static_cast<Common::WChar>(c), flags);
            }
        }

        bool escaped[kFlagMask + 1][128];
    };

    const EscapeTable& GetEscapeTable()
    {
        static const EscapeTable table;
        return table;
    }
}

Common::WString Uri::Encode(const Common::WString& text, std::uint32_t flags)
{
    const bool* escaped = GetEscapeTable().escaped[flags & kFlagMask];
    std::size_t escapes = 0;
    for (const Common::WChar c : text)
    {
        if (c < 128 && escaped[c])
            ++escapes;
    }
    if (escapes == 0)
        return text;

    static const char16_t kDigits[] = u"0123456789abcdef";
    Common::WString encoded(text.size() + 2 * escapes, Common::WChar());
    Common::WChar* out = &encoded[0];
    for (const Common::WChar c : text)
    {
        if (c < 128 && escaped[c])
        {
            *out++ = u'%';
            *out++ = kDigits[c >> 4];
            *out++ = kDigits[c & 0xF];
        }
        else
            *out++ = c;
    }
    return encoded;
}

Common::WString Uri::Decode(const Common::WString& text)
{
    Common::WString decoded;
    decoded.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size())
    {
        if (text[i] == u'%' && i + 2 < text.size())
        {
            const std::uint32_t high = HexValue(text[i + 1]);
            const std::uint32_t low = HexValue(text[i + 2]);
            decoded.push_back(static_cast<Common::WChar>(high * 16 + low));
            i += 3;
        }
        else
        {
            decoded.push_back(text[i]);
            ++i;
        }
    }
    return decoded;
}

std::string Uri::NarrowText(const Common::WString& text)
{
    std::string bytes;
    Common::Utf16ToUtf8(bytes, text.c_str(), Common::kUntilNul);
    return bytes;
}

Common::WString Uri::WidenText(const std::string& bytes)
{
    Common::WString text;
    if (!Common::Utf8ToUtf16(text, bytes.c_str(), Common::kUntilNul))
        throw UriErrors::MakeBytesError(0x5E2A61C03B260003ull, UriErrors::kNotConvertible,
            Common::GetMessageText(Common::Msg::UriNotConvertible), bytes.c_str());
    return text;
}
