#include "uri/Uri.h"

#include "UriTestSupport.h"

#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using UriTestSupport::CatchError;
using UriTestSupport::Wide;

namespace
{
    // Reserved characters of RFC 3986 section 2.2, each with the flag bit
    // that keeps it literal; those not here are always escaped.
    std::uint32_t FlagKeeping(char c)
    {
        switch (c)
        {
            case '/':
            case '\\':
                return 1;
            case '?':
                return 2;
            case ':':
                return 4;
            case '&':
                return 8;
            case '=':
                return 16;
            case '+':
                return 32;
            default:
                return 0;
        }
    }

    bool RfcUnreserved(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("-._~", c);
    }
}

TEST(UriEncodingTest, EncodeTable)
{
    struct Row
    {
        const char16_t* text;
        std::uint32_t flags;
        const char16_t* encoded;
    };
    const Row rows[] = {
        {u"", 0, u""},
        {u"", 63, u""},
        {u"a b", 0, u"a%20b"},
        {u"/dir?x", 1, u"/dir%3fx"},
        {u"C:\\dir\\file.txt", 5, u"C:\\dir\\file.txt"},
        {u"C:\\dir", 0, u"C%3a%5cdir"},
        {u"%", 0, u"%25"},
        {u"%", 63, u"%25"},
        {u"a=b&c+d", 7, u"a%3db%26c%2bd"},
        {u"a=b&c+d", 56, u"a=b&c+d"},
        {u"a/b\\c?d:e", 56, u"a%2fb%5cc%3fd%3ae"},
        {u"a/b\\c?d:e", 7, u"a/b\\c?d:e"},
        {u"\" `#<>@[]^{}", 63, u"%22%20%60%23%3c%3e%40%5b%5d%5e%7b%7d"},
        {u"\x01\x1f\x7f~\u00e9\u0416\uffff!$'()*,-.;_|", 0, u"\x01\x1f\x7f~\u00e9\u0416\uffff!$'()*,-.;_|"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Common::WString(row.encoded), Uri::Encode(row.text, row.flags)) << "flags " << row.flags;
}

// Every printable ASCII character against RFC 3986: unreserved characters and
// the sub-delimiters outside the flag groups stay literal, the rest of the
// reserved set depends on its flag bit, "@" and the characters outside the
// URI alphabet are escaped.
TEST(UriEncodingTest, AsciiClassificationFollowsRfc3986Sets)
{
    for (std::uint32_t flags = 0; flags < 64; ++flags)
    {
        for (char c = 0x20; c < 0x7f; ++c)
        {
            bool literal;
            if (RfcUnreserved(c) || std::strchr("!$'()*,;", c) || c == '|')
                literal = true;
            else if (FlagKeeping(c) != 0)
                literal = (flags & FlagKeeping(c)) != 0;
            else
                literal = false;
            EXPECT_EQ(literal, Uri::StaysLiteral(static_cast<Common::WChar>(c), flags)) << c << " flags " << flags;
        }
    }
}

TEST(UriEncodingTest, HexDigitsAndSlashes)
{
    const Common::WString digits = u"0123456789abcdef";
    for (std::uint32_t value = 0; value < 16; ++value)
    {
        EXPECT_EQ(digits.substr(value, 1), Uri::HexDigitText(value));
        EXPECT_EQ(value, Uri::HexValue(digits[value]));
    }
    for (std::uint32_t value = 10; value < 16; ++value)
        EXPECT_EQ(value, Uri::HexValue(static_cast<Common::WChar>(u'A' + value - 10)));
    EXPECT_TRUE(Uri::IsSlash(u'/'));
    EXPECT_TRUE(Uri::IsSlash(u'\\'));
    EXPECT_FALSE(Uri::IsSlash(u'|'));

    for (const Common::WChar c : {u'g', u'G', u'%', u' ', u'/', u':', u'@', u'\u0660'})
    {
        const Common::Error error = CatchError([c] { Uri::HexValue(c); });
        EXPECT_EQ(0x260005U, error.GetCode());
        EXPECT_EQ(Common::WString(1, c), Wide(error.GetWideParameter("symbol")));
    }
}

TEST(UriEncodingTest, DecodeTable)
{
    struct Row
    {
        const char16_t* text;
        const char16_t* decoded;
    };
    const Row rows[] = {
        {u"", u""},
        {u"plain", u"plain"},
        {u"%41", u"A"},
        {u"%4a%4A", u"JJ"},
        {u"a%20b", u"a b"},
        {u"%", u"%"},
        {u"%4", u"%4"},
        {u"ab%", u"ab%"},
        {u"ab%4", u"ab%4"},
        // The escapes of the UTF-8 bytes of "é" stay two code units.
        {u"%c3%A9", u"\u00c3\u00a9"},
        {u"%25%32%35", u"%25"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Common::WString(row.decoded), Uri::Decode(row.text)) << "text " << Common::WString(row.text).size();
    EXPECT_EQ(Common::WString(u"\0\u00ff", 2), Uri::Decode(u"%00%ff"));
}

TEST(UriEncodingTest, DecodeRejectsNonHexadecimalDigits)
{
    struct Row
    {
        const char16_t* text;
        const char16_t* symbol;
    };
    const Row rows[] = {
        {u"%zz", u"z"},
        {u"%gA", u"g"},
        {u"%Ag", u"g"},
        {u"%%41", u"%"},
        {u"ab%4 ", u" "},
    };
    for (const Row& row : rows)
    {
        const Common::Error error = CatchError([&row] { Uri::Decode(row.text); });
        EXPECT_EQ(0x260005U, error.GetCode()) << Common::WString(row.text).size();
        EXPECT_EQ(Common::WString(row.symbol), Wide(error.GetWideParameter("symbol")));
        EXPECT_STREQ("symbol,$module", error.GetParameterNames());
        EXPECT_NE(nullptr, error.GetAnsiParameter("$module"));
        EXPECT_THAT(error, TestSupport::CatalogueMessageIs(Common::Msg::UriInvalidEscape));
    }
}

// Whatever Encode writes, Decode reads back exactly, under every flag word.
TEST(UriEncodingTest, DecodeInvertsEncode)
{
    std::mt19937 random(20261226);
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<int> ascii(0, 0x7f);
    std::uniform_int_distribution<int> unit(0x80, 0xffff);
    for (int round = 0; round < 2000; ++round)
    {
        Common::WString text;
        const int length = pick(random) * 3;
        for (int i = 0; i < length; ++i)
            text.push_back(static_cast<Common::WChar>(pick(random) == 0 ? unit(random) : ascii(random)));
        const std::uint32_t flags = static_cast<std::uint32_t>(round % 64);
        EXPECT_EQ(text, Uri::Decode(Uri::Encode(text, flags))) << "flags " << flags;
    }
}

TEST(UriEncodingTest, TextConversion)
{
    EXPECT_EQ("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", Uri::NarrowText(u"a\u00e9\u20ac\U0001F600"));
    EXPECT_EQ("ab", Uri::NarrowText(Common::WString(u"ab\0cd", 5)));
    EXPECT_EQ(Common::WString(u"a\u00e9\u20ac\U0001F600"), Uri::WidenText("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
    EXPECT_EQ(Common::WString(u"ab"), Uri::WidenText(std::string("ab\0\xff", 4)));
    EXPECT_EQ(Common::WString(), Uri::WidenText(""));

    for (const char* bytes : {"\xff", "a\xc3", "\x80z", "\xf4\x90\x80\x80"})
    {
        const Common::Error error = CatchError([bytes] { Uri::WidenText(bytes); });
        EXPECT_EQ(0x260003U, error.GetCode());
        ASSERT_NE(nullptr, error.GetAnsiParameter("string"));
        EXPECT_STREQ(bytes, error.GetAnsiParameter("string"));
        EXPECT_EQ(nullptr, error.GetWideParameter("string"));
        EXPECT_STREQ("string,$module", error.GetParameterNames());
        EXPECT_THAT(error, TestSupport::CatalogueMessageIs(Common::Msg::UriNotConvertible));
    }
}
