#include "common/Text.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using Common::WString;

namespace
{
    std::string Bytes(std::initializer_list<int> values)
    {
        std::string bytes;
        for (const int value : values)
            bytes.push_back(static_cast<char>(value));
        return bytes;
    }

    std::string ToUtf8(const WString& text)
    {
        std::string out = "stale";
        EXPECT_TRUE(Common::Utf16ToUtf8(out, text.data(), static_cast<std::uint32_t>(text.size())));
        return out;
    }

    struct Decoded
    {
        WString text;
        bool wellFormed;
    };

    Decoded FromUtf8(const std::string& bytes)
    {
        Decoded decoded{u"stale", false};
        decoded.wellFormed = Common::Utf8ToUtf16(decoded.text, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        return decoded;
    }

    // Appends code point c as UTF-16.
    void AppendCodePoint(WString& text, std::uint32_t c)
    {
        if (c < 0x10000)
        {
            text.push_back(static_cast<Common::WChar>(c));
            return;
        }
        text.push_back(static_cast<Common::WChar>(0xD800 | ((c - 0x10000) >> 10)));
        text.push_back(static_cast<Common::WChar>(0xDC00 | ((c - 0x10000) & 0x3FF)));
    }

    std::string IcuToUtf8(const WString& text)
    {
        std::string out(text.size() * 3 + 1, '\0');
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8(&out[0], static_cast<int32_t>(out.size()), &length, text.data(), static_cast<int32_t>(text.size()),
            &status);
        EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
}

TEST(TextTest, FormatUnsignedMatchesPrintf)
{
    for (const std::uint32_t value : {0U, 7U, 10U, 149U, 65535U, 1000000U, 4294967295U})
    {
        char expected[16];
        std::snprintf(expected, sizeof expected, "%u", value);
        EXPECT_EQ(Common::WidenString(expected), Common::FormatUnsigned(value)) << value;
    }
}

TEST(TextTest, FormatUnsigned64MatchesToString)
{
    for (const std::uint64_t value :
        {0ULL, 9ULL, 10ULL, 4294967295ULL, 4294967296ULL, 10000000000000000000ULL, 18446744073709551615ULL})
        EXPECT_EQ(Common::WidenString(std::to_string(value)), Common::FormatUnsigned64(value)) << value;
}

TEST(TextTest, WidenStringStopsAtNulAndDoesNotDecode)
{
    EXPECT_EQ(WString(u"abc"), Common::WidenString("abc"));
    EXPECT_EQ(WString(u"\u00D0\u00BF"), Common::WidenString("\xD0\xBF"));
    EXPECT_EQ(WString(u"ab"), Common::WidenString(std::string("ab\0cd", 5)));
    EXPECT_TRUE(Common::WidenString("").empty());
}

TEST(TextTest, WidenCStringAndLiteralZeroExtendEachByte)
{
    EXPECT_EQ(WString(u"a\u00E9\u00FF"), Common::WidenCString("a\xE9\xFF"));
    EXPECT_TRUE(Common::WidenCString(nullptr).empty());

    Common::WChar* literal = reinterpret_cast<Common::WChar*>(1);
    Common::WidenLiteral(literal, nullptr);
    EXPECT_EQ(nullptr, literal);

    Common::WidenLiteral(literal, "");
    ASSERT_NE(nullptr, literal);
    EXPECT_EQ(0, literal[0]);
    delete[] literal;

    Common::WidenLiteral(literal, "x\xE9");
    ASSERT_NE(nullptr, literal);
    EXPECT_EQ(WString(u"x\u00E9"), WString(literal));
    delete[] literal;
}

// Unicode table 3-7: the first and last sequence of every well-formed range.
TEST(TextTest, WellFormedRangesConvertBothWays)
{
    const struct
    {
        std::uint32_t codePoint;
        std::string utf8;
    } cases[] = {
        {0x0001, Bytes({0x01})},
        {0x007F, Bytes({0x7F})},
        {0x0080, Bytes({0xC2, 0x80})},
        {0x07FF, Bytes({0xDF, 0xBF})},
        {0x0800, Bytes({0xE0, 0xA0, 0x80})},
        {0x0FFF, Bytes({0xE0, 0xBF, 0xBF})},
        {0x1000, Bytes({0xE1, 0x80, 0x80})},
        {0xCFFF, Bytes({0xEC, 0xBF, 0xBF})},
        {0xD000, Bytes({0xED, 0x80, 0x80})},
        {0xD7FF, Bytes({0xED, 0x9F, 0xBF})},
        {0xE000, Bytes({0xEE, 0x80, 0x80})},
        {0xFFFD, Bytes({0xEF, 0xBF, 0xBD})},
        {0xFFFF, Bytes({0xEF, 0xBF, 0xBF})},
        {0x10000, Bytes({0xF0, 0x90, 0x80, 0x80})},
        {0x1F600, Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {0x3FFFF, Bytes({0xF0, 0xBF, 0xBF, 0xBF})},
        {0x40000, Bytes({0xF1, 0x80, 0x80, 0x80})},
        {0xFFFFF, Bytes({0xF3, 0xBF, 0xBF, 0xBF})},
        {0x100000, Bytes({0xF4, 0x80, 0x80, 0x80})},
        {0x10FFFF, Bytes({0xF4, 0x8F, 0xBF, 0xBF})},
    };
    for (const auto& c : cases)
    {
        WString text;
        AppendCodePoint(text, c.codePoint);
        EXPECT_EQ(c.utf8, ToUtf8(text)) << std::hex << c.codePoint;
        const Decoded decoded = FromUtf8(c.utf8);
        EXPECT_TRUE(decoded.wellFormed) << std::hex << c.codePoint;
        EXPECT_EQ(text, decoded.text) << std::hex << c.codePoint;
    }
    EXPECT_EQ(WString(u"\xD83D\xDE00"), FromUtf8(Bytes({0xF0, 0x9F, 0x98, 0x80})).text);
}

// Every scalar value, in texts long enough for the word-at-a-time paths,
// against ICU as the reference encoder.
TEST(TextTest, EveryScalarValueMatchesIcuAndRoundTrips)
{
    WString all;
    for (std::uint32_t c = 1; c <= 0x10FFFF; ++c)
    {
        if (c < 0xD800 || c > 0xDFFF)
            AppendCodePoint(all, c);
    }
    const std::string utf8 = ToUtf8(all);
    EXPECT_EQ(IcuToUtf8(all), utf8);
    const Decoded decoded = FromUtf8(utf8);
    EXPECT_TRUE(decoded.wellFormed);
    EXPECT_TRUE(decoded.text == all);
}

TEST(TextTest, RandomMixedTextMatchesIcu)
{
    std::mt19937 engine(1234);
    std::uniform_int_distribution<int> kind(0, 9);
    for (int round = 0; round < 200; ++round)
    {
        WString text;
        const int length = round * 3;
        for (int index = 0; index < length; ++index)
        {
            const int k = kind(engine);
            std::uint32_t c;
            if (k < 5)
                c = 0x20 + engine() % 0x5F;
            else if (k < 7)
                c = 0x400 + engine() % 0x100;
            else if (k < 9)
                c = 0x800 + engine() % (0xD800 - 0x800);
            else
                c = 0x10000 + engine() % 0x100000;
            AppendCodePoint(text, c);
        }
        const std::string utf8 = ToUtf8(text);
        ASSERT_EQ(IcuToUtf8(text), utf8) << round;
        const Decoded decoded = FromUtf8(utf8);
        ASSERT_TRUE(decoded.wellFormed) << round;
        ASSERT_TRUE(decoded.text == text) << round;
    }
}

TEST(TextTest, Utf16ToUtf8WritesLoneSurrogatesAsThreeBytes)
{
    const struct
    {
        WString text;
        std::string utf8;
    } cases[] = {
        {WString(u"\xDC00"), Bytes({0xED, 0xB0, 0x80})},
        {WString(u"\xD800"), Bytes({0xED, 0xA0, 0x80})},
        {WString(u"\xD800"
                 u"A"),
            Bytes({0xED, 0xA0, 0x80, 'A'})},
        {WString(u"\xDE00\xD83D"), Bytes({0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD})},
        {WString(u"\xD83D\xD83D\xDE00"), Bytes({0xED, 0xA0, 0xBD, 0xF0, 0x9F, 0x98, 0x80})},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.utf8, ToUtf8(c.text));
        // The decoder keeps encoded surrogates, so such text survives.
        const Decoded decoded = FromUtf8(c.utf8);
        EXPECT_TRUE(decoded.text == c.text);
    }
}

TEST(TextTest, Utf16ToUtf8StopsAtLengthOrNulUnit)
{
    const WString pair(u"\xD83D\xDE00");
    std::string out;
    EXPECT_TRUE(Common::Utf16ToUtf8(out, pair.data(), 1));
    EXPECT_EQ(Bytes({0xED, 0xA0, 0xBD}), out);

    EXPECT_TRUE(Common::Utf16ToUtf8(out, WString(u"пп\0пп", 5).data(), 5));
    EXPECT_EQ("пп", out);

    const WString withNul(u"ab\0cd", 5);
    EXPECT_TRUE(Common::Utf16ToUtf8(out, withNul.data(), 5));
    EXPECT_EQ("ab", out);
    EXPECT_TRUE(Common::Utf16ToUtf8(out, u"Привет, мир", Common::kUntilNul));
    EXPECT_EQ("Привет, мир", out);
    EXPECT_TRUE(Common::Utf16ToUtf8(out, u"", Common::kUntilNul));
    EXPECT_TRUE(out.empty());

    // A 0 unit behind enough ASCII to reach the word-at-a-time path.
    const WString longer(u"abcdefghij\0klmnopqrstuvwxyz", 27);
    EXPECT_TRUE(Common::Utf16ToUtf8(out, longer.data(), 27));
    EXPECT_EQ("abcdefghij", out);
}

TEST(TextTest, Utf8ToUtf16ReplacesIllFormedInput)
{
    const WString r(u"\xFFFD");
    const struct
    {
        std::string bytes;
        WString text;
    } cases[] = {
        // Overlong forms keep their value.
        {Bytes({0xC0, 0x80}), WString(1, 0)},
        {Bytes({0xC1, 0xBF}), WString(u"\x7F")},
        {Bytes({0xE0, 0x80, 0xAF}), WString(u"/")},
        {Bytes({0xE0, 0x9F, 0xBF}), WString(u"\x07FF")},
        {Bytes({0xF0, 0x8F, 0xBF, 0xBF}), WString(u"\xFFFF")},
        // Past U+10FFFF: one replacement for all four bytes.
        {Bytes({0xF4, 0x90, 0x80, 0x80}), r},
        {Bytes({0xF7, 0xBF, 0xBF, 0xBF}), r},
        // A bad lead, stray continuations, broken and cut sequences: the
        // lead alone is replaced and decoding goes on.
        {Bytes({0x80, 'A'}), r + u"A"},
        {Bytes({0xBF}), r},
        {Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), r + r + r + r + r},
        {Bytes({0xFE, 0xFF}), r + r},
        {Bytes({0xC3}), r},
        {Bytes({0xC3, 'A'}), r + u"A"},
        {Bytes({0xE2, 0x82}), r + r},
        {Bytes({0xE2, 0x82, 'A'}), r + r + u"A"},
        {Bytes({0xF0, 0x9F, 0x98}), r + r + r},
        {Bytes({0xF0, 0x9F, 0x98, 'A'}), r + r + r + u"A"},
        {Bytes({'a', 0xC3, 0xC3, 0xA9}), u"a" + r + u"\u00E9"},
        // Inside runs of two-byte forms.
        {Bytes({0xD0, 0xBF, 0xC1, 0xBF, 0xD0, 0xBF}), WString(u"\u043F\x7F\u043F")},
        {Bytes({0xD0, 0xBF, 0xD0, 0xBF, 0xD0}), WString(u"\u043F\u043F") + r},
        {Bytes({0xD0, 0xBF, 0xD0, 0xD0, 0xBF}), WString(u"\u043F") + r + u"\u043F"},
        {Bytes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 0x80, 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'}),
            u"abcdefg" + r + u"hijklmnop"},
        // Three-byte forms amid other text.
        {Bytes({0xE0, 0x80, 0xAF, 'a', 'b'}), WString(u"/ab")},
        {Bytes({0xD0, 0xBF, 0xE0, 0x9F, 0xBF, 0xD0, 0xBF}), WString(u"\u043F\u07FF\u043F")},
        {Bytes({'a', 0xE2, 0x82, 'b', 'c', 'd'}), u"a" + r + r + u"bcd"},
        {Bytes({0xE2, 0x80, 0x94, 0x80, 'a', 'b', 'c'}), u"\u2014" + r + u"abc"},
    };
    for (const auto& c : cases)
    {
        const Decoded decoded = FromUtf8(c.bytes);
        EXPECT_FALSE(decoded.wellFormed) << testing::PrintToString(c.bytes);
        EXPECT_TRUE(decoded.text == c.text) << testing::PrintToString(c.bytes);
    }

    // Encoded surrogates are stored as they are.
    const Decoded surrogate = FromUtf8(Bytes({0xED, 0xA0, 0x80}));
    EXPECT_TRUE(surrogate.text == WString(u"\xD800"));
    const Decoded surrogateAmidText = FromUtf8(Bytes({0xED, 0xA0, 0x80, 'a', 0xED, 0xB0, 0x80, 'b', 'c'}));
    EXPECT_TRUE(surrogateAmidText.text == WString(u"\xD800" u"a\xDC00" u"bc"));
    EXPECT_TRUE(surrogateAmidText.wellFormed);
}

TEST(TextTest, Utf8ToUtf16StopsAtLengthOrNulByte)
{
    WString out;
    EXPECT_FALSE(Common::Utf8ToUtf16(out, "\xC3\xA9", 1));
    EXPECT_TRUE(out == WString(u"\xFFFD"));

    EXPECT_FALSE(Common::Utf8ToUtf16(out, std::string("\xC3\0\xA9", 3).data(), 3));
    EXPECT_TRUE(out == WString(u"\xFFFD"));

    EXPECT_TRUE(Common::Utf8ToUtf16(out, std::string("пп\0пп", 9).data(), 9));
    EXPECT_TRUE(out == WString(u"пп"));

    EXPECT_TRUE(Common::Utf8ToUtf16(out, std::string("ab\0cd", 5).data(), 5));
    EXPECT_TRUE(out == WString(u"ab"));

    EXPECT_TRUE(Common::Utf8ToUtf16(out, std::string("\xD0\xBF" "abc\0de", 8).data(), 8));
    EXPECT_TRUE(out == WString(u"\u043Fabc"));

    EXPECT_TRUE(Common::Utf8ToUtf16(out, std::string("\xD0\xBF" "abcdefgh\0ij\xE2\x80\x94", 16).data(), 16));
    EXPECT_TRUE(out == WString(u"\u043Fabcdefgh"));

    EXPECT_TRUE(Common::Utf8ToUtf16(out, std::string("abcdefghijk\0lmnopqrstuvwxyz", 27).data(), 27));
    EXPECT_TRUE(out == WString(u"abcdefghijk"));

    EXPECT_TRUE(Common::Utf8ToUtf16(out, "Привет, мир", Common::kUntilNul));
    EXPECT_TRUE(out == WString(u"Привет, мир"));

    EXPECT_TRUE(Common::Utf8ToUtf16(out, "", Common::kUntilNul));
    EXPECT_TRUE(out.empty());
}

TEST(TextTest, CaseMappingFollowsIcuDefaultLocale)
{
    WString text(u"Привет, World ß");
    EXPECT_TRUE(Common::ToUpper(text));
    EXPECT_TRUE(text == WString(u"ПРИВЕТ, WORLD SS"));
    EXPECT_TRUE(Common::ToLower(text));
    EXPECT_TRUE(text == WString(u"привет, world ss"));

    WString empty;
    EXPECT_TRUE(Common::ToLower(empty));
    EXPECT_TRUE(empty.empty());

    // The default locale is honoured: Turkish maps I to dotless i.
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    WString turkish(u"I");
    EXPECT_TRUE(Common::ToLower(turkish));
    icu::Locale::setDefault(saved, status);
    EXPECT_TRUE(turkish == WString(u"\u0131"));
}

TEST(TextTest, ParseUnsignedAcceptsDecimalHexFormsAndBlanks)
{
    const struct
    {
        const char16_t* text;
        std::uint64_t value;
    } accepted[] = {
        {u"42", 42},
        {u"  42  ", 42},
        {u"0", 0},
        {u"007", 7},
        {u"0x1F", 31},
        {u"0X1f", 31},
        {u"00x10", 16},
        {u"1fH", 31},
        {u"12h", 18},
        {u"ffh  ", 255},
        {u"18446744073709551615", 18446744073709551615ULL},
        {u"0xFFFFFFFFFFFFFFFF", 18446744073709551615ULL},
    };
    for (const auto& c : accepted)
    {
        std::uint64_t out = 99;
        EXPECT_TRUE(Common::ParseUnsigned(out, c.text, 10)) << testing::PrintToString(std::u16string(c.text));
        EXPECT_EQ(c.value, out);
    }
}

TEST(TextTest, ParseUnsignedRefusesAndKeepsDigitsReadSoFar)
{
    const struct
    {
        const char16_t* text;
        std::uint64_t partial;
    } refused[] = {
        {u"", 99}, // refused before anything is read
        {u"   ", 0},
        {u"4 2", 4},
        {u"0x", 0},
        {u"x1", 0},
        {u"1x5", 1},
        {u"0x1Fh", 31},
        {u"h", 0},
        {u"12a", 12},
        {u"-1", 0},
        {u"+1", 0},
        {u"1.5", 1},
        {u"1_0", 1},
        {u"1{", 1},
        {u"1h2", 1},
        {u"18446744073709551616", 18446744073709551610ULL},
        {u"184467440737095516150", 18446744073709551615ULL},
        {u"\u0661", 0},
    };
    for (const auto& c : refused)
    {
        std::uint64_t out = 99;
        EXPECT_FALSE(Common::ParseUnsigned(out, c.text, 10)) << testing::PrintToString(std::u16string(c.text));
        EXPECT_EQ(c.partial, out) << testing::PrintToString(std::u16string(c.text));
    }
    std::uint64_t out = 0;
    EXPECT_FALSE(Common::ParseUnsigned(out, nullptr, 10));
}

TEST(TextTest, ParseUnsignedOtherRadixHasNoPrefixOrSuffix)
{
    std::uint64_t out = 0;
    EXPECT_TRUE(Common::ParseUnsigned(out, u"ff", 16));
    EXPECT_EQ(255U, out);
    EXPECT_FALSE(Common::ParseUnsigned(out, u"0x1", 16));
    EXPECT_TRUE(Common::ParseUnsigned(out, u"zz", 36));
    EXPECT_EQ(35U * 36 + 35, out);
    EXPECT_FALSE(Common::ParseUnsigned(out, u"102", 2));
    EXPECT_EQ(2U, out);
}

TEST(TextTest, FormatDecimalFlags)
{
    const struct
    {
        std::uint32_t value;
        std::uint8_t flags;
        std::u16string expected; // eleven units; '#' marks a unit left alone
    } cases[] = {
        {42, Common::kDecimalPadWithBlanks | Common::kDecimalTerminate, std::u16string(u"        42\0", 11)},
        {0, Common::kDecimalTerminate, std::u16string(u"0\0#########", 11)},
        {4294967295U, Common::kDecimalTerminate, std::u16string(u"4294967295\0", 11)},
        {4294967295U, 0, u"4294967295#"},
        {1000000000U, 0, u"1000000000#"},
        {507, 0, u"507########"},
        {507, Common::kDecimalClearTen, u"507       #"},
        {507, Common::kDecimalClearTen | Common::kDecimalTerminate, std::u16string(u"507\0      #", 11)},
        {0, Common::kDecimalPadWithBlanks, u"         0#"},
    };
    for (const auto& c : cases)
    {
        std::u16string buffer(11, u'#');
        Common::FormatDecimal(&buffer[0], c.value, c.flags);
        EXPECT_EQ(c.expected, buffer) << c.value << " flags " << int(c.flags);
    }
}

namespace
{
    // The conversions one unit or byte at a time, as plainly as they are
    // defined, against which the word-at-a-time paths are checked.
    std::string PlainUtf16ToUtf8(const WString& text)
    {
        std::string out;
        for (std::size_t index = 0; index < text.size() && text[index] != 0; ++index)
        {
            const std::uint32_t u = text[index];
            if (u < 0x80)
            {
                out += static_cast<char>(u);
            }
            else if (u < 0x800)
            {
                out += static_cast<char>(0xC0 | (u >> 6));
                out += static_cast<char>(0x80 | (u & 0x3F));
            }
            else if (u >= 0xD800 && u <= 0xDBFF && index + 1 < text.size() && text[index + 1] >= 0xDC00 &&
                text[index + 1] <= 0xDFFF)
            {
                const std::uint32_t c = 0x10000 + (((u & 0x3FF) << 10) | (text[++index] & 0x3FFu));
                out += static_cast<char>(0xF0 | (c >> 18));
                out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
            else
            {
                out += static_cast<char>(0xE0 | (u >> 12));
                out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        return out;
    }

    Decoded PlainUtf8ToUtf16(const std::string& bytes)
    {
        Decoded decoded{WString(), true};
        const std::size_t n = bytes.size();
        auto at = [&](std::size_t index) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index]));
        };
        auto continuation = [&](std::size_t index) { return index < n && (at(index) & 0xC0) == 0x80; };
        std::size_t i = 0;
        while (i < n && at(i) != 0)
        {
            const std::uint32_t b = at(i);
            if (b < 0x80)
            {
                decoded.text += static_cast<Common::WChar>(b);
                i += 1;
            }
            else if (b >= 0xC0 && b < 0xE0 && continuation(i + 1))
            {
                const std::uint32_t v = ((b & 0x1F) << 6) | (at(i + 1) & 0x3F);
                decoded.wellFormed &= v >= 0x80;
                decoded.text += static_cast<Common::WChar>(v);
                i += 2;
            }
            else if (b >= 0xE0 && b < 0xF0 && continuation(i + 1) && continuation(i + 2))
            {
                const std::uint32_t v = ((b & 0x0F) << 12) | ((at(i + 1) & 0x3F) << 6) | (at(i + 2) & 0x3F);
                decoded.wellFormed &= v >= 0x800;
                decoded.text += static_cast<Common::WChar>(v);
                i += 3;
            }
            else if (b >= 0xF0 && b < 0xF8 && continuation(i + 1) && continuation(i + 2) && continuation(i + 3))
            {
                const std::uint32_t c =
                    ((b & 0x07) << 18) | ((at(i + 1) & 0x3F) << 12) | ((at(i + 2) & 0x3F) << 6) | (at(i + 3) & 0x3F);
                if (c < 0x10000 || c > 0x10FFFF)
                {
                    decoded.text += static_cast<Common::WChar>(c < 0x10000 ? c : 0xFFFD);
                    decoded.wellFormed = false;
                }
                else
                {
                    AppendCodePoint(decoded.text, c);
                }
                i += 4;
            }
            else
            {
                decoded.text += static_cast<Common::WChar>(0xFFFD);
                decoded.wellFormed = false;
                i += 1;
            }
        }
        return decoded;
    }
}

// Random units and bytes drawn mostly from the values where the fast paths
// change their minds: 0, ASCII, the two-byte range, surrogates, leads and
// continuations.
TEST(TextTest, FastPathsAgreeWithTheUnitByUnitDefinition)
{
    std::mt19937 engine(99);
    const std::uint32_t units[] = {
        0, 0x20, 0x41, 0x7F, 0x80, 0x43F, 0x7FF, 0x800, 0x2014, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFD, 0xFFFF};
    // Whole sequences, well-formed or not, and stray bytes.
    const char* const pieces[] = {"\0", "\x7F", "\xC2\x80", "\xDF\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80",
        "\xE2\x80\x94", "\xED\xA0\x80", "\xEF\xBF\xBF", "\xF0\x8F\xBF\xBF", "\xF0\x9F\x98\x80", "\xF4\x90\x80\x80",
        "\x80", "\xBF", "\xC2", "\xE2\x82", "\xF0\x9F\x98", "\xF8", "\xFF"};
    for (int round = 0; round < 3000; ++round)
    {
        const std::size_t length = engine() % 160;
        // Some texts with one odd piece in a long run, some with many.
        const std::uint32_t oddness = round % 2 ? 8 : 96;
        WString text;
        std::string encoded;
        for (std::size_t index = 0; index < length; ++index)
        {
            const bool odd = engine() % oddness == 0;
            text += static_cast<Common::WChar>(odd ? units[engine() % 15] : (engine() % 2 ? 0x61 : 0x431));
            if (!odd)
                encoded += engine() % 2 ? "a" : "\xD0\xB1";
            else
            {
                const char* piece = pieces[engine() % 20];
                encoded.append(piece, piece[0] ? std::strlen(piece) : 1);
            }
        }
        std::string out;
        Common::Utf16ToUtf8(out, text.data(), static_cast<std::uint32_t>(text.size()));
        ASSERT_EQ(PlainUtf16ToUtf8(text), out) << round;

        const Decoded expected = PlainUtf8ToUtf16(encoded);
        const Decoded decoded = FromUtf8(encoded);
        ASSERT_TRUE(expected.text == decoded.text) << round << " " << testing::PrintToString(encoded);
        ASSERT_EQ(expected.wellFormed, decoded.wellFormed) << round;
    }
}
