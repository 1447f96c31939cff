#include "serialization/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using Serialization::DecodeBase64;
    using Serialization::EncodeBase64;

    std::vector<std::uint8_t> Bytes(const std::string& text)
    {
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }

    bool DecodeNarrow(const std::string& text, std::vector<std::uint8_t>& out)
    {
        return DecodeBase64(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out);
    }

    bool DecodeWide(const Common::WString& text, std::vector<std::uint8_t>& out)
    {
        return DecodeBase64(text.data(), text.size(), out);
    }

    Common::WString Widen(const std::string& text) { return Common::WString(text.begin(), text.end()); }

    struct Rfc4648Vector
    {
        const char* plain;
        const char* encoded;
    };

    // RFC 4648, section 10.
    const Rfc4648Vector kRfc4648Vectors[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};

    TEST(Base64Test, PublishedVectorsEncodeAndDecodeBothWays)
    {
        for (const Rfc4648Vector& vector : kRfc4648Vectors)
        {
            const std::vector<std::uint8_t> plain = Bytes(vector.plain);
            EXPECT_EQ(vector.encoded, EncodeBase64(plain.data(), plain.size())) << vector.plain;
            std::vector<std::uint8_t> narrow(5, 0xEE);
            ASSERT_TRUE(DecodeNarrow(vector.encoded, narrow)) << vector.encoded;
            EXPECT_EQ(plain, narrow) << vector.encoded;
            std::vector<std::uint8_t> wide(5, 0xEE);
            ASSERT_TRUE(DecodeWide(Widen(vector.encoded), wide)) << vector.encoded;
            EXPECT_EQ(plain, wide) << vector.encoded;
        }
    }

    TEST(Base64Test, EveryByteValueSurvivesTheRoundTrip)
    {
        for (std::size_t length = 0; length <= 258; ++length)
        {
            std::vector<std::uint8_t> plain(length);
            for (std::size_t i = 0; i < length; ++i)
                plain[i] = static_cast<std::uint8_t>(255 - i);
            const std::string text = EncodeBase64(plain.data(), plain.size());
            ASSERT_EQ((length + 2) / 3 * 4, text.size());
            ASSERT_EQ(std::string::npos, text.find_first_of("\r\n "));
            std::vector<std::uint8_t> decoded;
            ASSERT_TRUE(DecodeNarrow(text, decoded)) << length;
            ASSERT_EQ(plain, decoded) << length;
        }
    }

    struct DecodeCase
    {
        const char* text;
        bool valid;
        const char* bytes;
    };

    const DecodeCase kDecodeCases[] = {
        {"QUJD", true, "ABC"},
        {"QUI=", true, "AB"},
        {"QQ==", true, "A"},
        {"QQ= =", true, "A"},
        {"QU JD\r\n", true, "ABC"},
        {"\tQ\nU\rJ D", true, "ABC"},
        {"QQ==  \n", true, "A"},
        {" \t\r\n", true, ""},
        {"QQ", false, ""},
        {"QUJ", false, ""},
        {"Q", false, ""},
        {"QUJD=", false, ""},
        {"Q===", false, ""},
        {"=", false, ""},
        {"QQ=", false, ""},
        {"QQ=A", false, ""},
        {"QQ==QQ==", false, ""},
        {"QQ===", false, ""},
        {"QUI==", false, ""},
        {"QUI=A", false, ""},
        {"QU-D", false, ""},
        {"QU_D", false, ""},
        {"QUJD\v", false, ""},
        {"QU\x7F"
         "D",
            false, ""},
        {"QU\x80"
         "D",
            false, ""},
        {"QUJD\xC1", false, ""},
        // Whole quanta first, then the rest from where they stop.
        {"QUJDREVG", true, "ABCDEF"},
        {"QUJDRE VG", true, "ABCDEF"},
        {"QUJDREU=", true, "ABCDE"},
        {"QUJDRA==\n", true, "ABCD"},
        {"QUJD\nREVG", true, "ABCDEF"},
        {"QUJDRE-G", false, ""},
        {"QUJDREV", false, ""},
        {"QUJDRE\xC1G", false, ""},
    };

    TEST(Base64Test, PaddingAndWhitespaceRules)
    {
        for (const DecodeCase& row : kDecodeCases)
        {
            std::vector<std::uint8_t> decoded;
            const bool valid = DecodeNarrow(row.text, decoded);
            EXPECT_EQ(row.valid, valid) << '"' << row.text << '"';
            if (row.valid && valid)
            {
                EXPECT_EQ(Bytes(row.bytes), decoded) << '"' << row.text << '"';
            }
            std::vector<std::uint8_t> wideDecoded;
            EXPECT_EQ(valid, DecodeWide(Widen(row.text), wideDecoded)) << '"' << row.text << '"';
        }
    }

    TEST(Base64Test, SixteenBitUnitsAbove127AreInvalid)
    {
        std::vector<std::uint8_t> decoded;
        // Low bytes 'Q', 'Q', '=', '=' in units that are not ASCII.
        EXPECT_FALSE(DecodeWide(Common::WString{u'Q', u'Q', static_cast<Common::WChar>(0x013D), u'='}, decoded));
        EXPECT_FALSE(DecodeWide(Common::WString{u'Q', static_cast<Common::WChar>(0x0151), u'=', u'='}, decoded));
        EXPECT_FALSE(DecodeWide(Common::WString{u'Q', u'Q', u'=', u'=', static_cast<Common::WChar>(0x3000)}, decoded));
        // Low byte 'A' after a whole quantum.
        EXPECT_FALSE(DecodeWide(
            Common::WString{u'Q', u'U', u'J', u'D', u'R', static_cast<Common::WChar>(0x0141), u'V', u'G'}, decoded));
        EXPECT_TRUE(DecodeWide(Common::WString{u'Q', u'U', u'J', u'D', u'R', u'E', u'V', u'G'}, decoded));
    }

    TEST(Base64Test, EmbeddedNulIsInvalid)
    {
        std::vector<std::uint8_t> decoded;
        EXPECT_FALSE(DecodeNarrow(std::string("QU\0D", 4), decoded));
        EXPECT_FALSE(DecodeNarrow(std::string("QQ==\0", 5), decoded));
    }
}
