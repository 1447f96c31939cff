#include "serialization/Base64.h"
#include "serialization/Obscurer.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    using Serialization::BlowfishCfb64Cipher;
    using Serialization::BlowfishObscurer;
    using Serialization::ObscurerSettings;
    typedef std::vector<std::uint8_t> Bytes;

    using TestSupport::FromHex;

    std::array<std::uint8_t, 8> Vector8(const std::string& hex)
    {
        const Bytes bytes = FromHex(hex);
        std::array<std::uint8_t, 8> vector{};
        std::copy(bytes.begin(), bytes.end(), vector.begin());
        return vector;
    }

    Common::WString Widen(const std::string& text) { return Common::WString(text.begin(), text.end()); }

    struct EcbVector
    {
        const char* key;
        const char* plain;
        const char* cipher;
    };

    // The published Blowfish ECB set (variable key, 8-byte keys).
    const EcbVector kEcbVectors[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
        {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
        {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
        {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
        {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
        {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
        {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
        {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
        {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
        {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
        {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
        {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
        {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
        {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
        {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
        {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
        {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
        {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
        {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
        {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
        {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
        {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
        {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
        {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
    };

    // The first feedback block of CFB64 is the block cipher of the vector, so
    // eight zero bytes with the ECB plain text as vector give the ECB cipher.
    TEST(BlowfishCipherTest, EcbVectorsThroughTheFeedbackPath)
    {
        for (const EcbVector& row : kEcbVectors)
        {
            const Bytes key = FromHex(row.key);
            const BlowfishCfb64Cipher cipher(key.data(), key.size(), Vector8(row.plain));
            const Bytes zeros(8, 0);
            Bytes out(8);
            cipher.Encrypt(zeros.data(), out.data(), out.size());
            EXPECT_EQ(FromHex(row.cipher), out) << row.key << ' ' << row.plain;
            Bytes back(8);
            cipher.Decrypt(out.data(), back.data(), back.size());
            EXPECT_EQ(zeros, back) << row.key << ' ' << row.plain;
        }
    }

    TEST(BlowfishCipherTest, Cfb64Vector)
    {
        const Bytes key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
        const BlowfishCfb64Cipher cipher(key.data(), key.size(), Vector8("FEDCBA9876543210"));
        const char text[] = "7654321 Now is the time for ";
        const Bytes plain(text, text + sizeof text);
        ASSERT_EQ(29U, plain.size());
        const Bytes expected = FromHex("E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200519D57A6C3");

        // Twice: nothing carries over from one run to the next.
        for (int run = 0; run < 2; ++run)
        {
            Bytes out(plain.size());
            cipher.Encrypt(plain.data(), out.data(), out.size());
            EXPECT_EQ(expected, out) << run;
            Bytes back(out.size());
            cipher.Decrypt(out.data(), back.data(), back.size());
            EXPECT_EQ(plain, back) << run;
        }
        // In place, as the obscurer runs it.
        Bytes inPlace = plain;
        cipher.Encrypt(inPlace.data(), inPlace.data(), inPlace.size());
        EXPECT_EQ(expected, inPlace);
    }

    TEST(ObscurerTest, DefaultSettingsGiveTheStoredForm)
    {
        // Worked out apart from the module: Blowfish CFB64 with the 17 key
        // bytes "7D31A05E2B6Fc1e3" and NUL, vector 4B1E93D0276AF508, over
        // UTF-16LE of "E7A2F05D93B" and the text, then Base64.
        const struct
        {
            Common::WString plain;
            const char* obscured;
        } rows[] = {
            {u"", "eZqet+OcfdQLfjvRJorb5q80YkOuAQ=="},
            {u"pass", "eZqet+OcfdQLfjvRJorb5q80YkOuAcgv1+mr1iQp"},
            {u"\u041F\u0430\u0440\u043E\u043B\u044C", "eZqet+OcfdQLfjvRJorb5q80YkOuAacr5nAXnJpIUDABsA=="},
        };
        const BlowfishObscurer obscurer;
        for (const auto& row : rows)
        {
            EXPECT_EQ(Widen(row.obscured), obscurer.Obscure(row.plain));
            EXPECT_EQ(row.plain, obscurer.Unobscure(Widen(row.obscured)));
        }
        EXPECT_EQ(Widen(rows[1].obscured), Serialization::CreateBlowfishObscurer()->Obscure(u"pass"));
        EXPECT_EQ(Widen(rows[1].obscured), Serialization::DefaultObscurer.GetObscurer().Obscure(u"pass"));
    }

    TEST(ObscurerTest, TextsRoundTrip)
    {
        Common::WString longText;
        for (int i = 0; i < 5000; ++i)
            longText += static_cast<Common::WChar>(0x20 + i % 0xFF00);
        const Common::WString texts[] = {u"", u"a", u"secret", u"\u041F\u0430\u0440\u043E\u043B\u044C \U0001F600",
            Common::WString(u"nul\0inside", 10), Common::WString(1, static_cast<Common::WChar>(0xFFFF)),
            Common::WString(1, static_cast<Common::WChar>(0xD800)), longText};
        const BlowfishObscurer obscurer;
        for (const Common::WString& text : texts)
        {
            const Common::WString obscured = obscurer.Obscure(text);
            const std::size_t cipherBytes = 22 + 2 * text.size();
            EXPECT_EQ((cipherBytes + 2) / 3 * 4, obscured.size()) << text.size();
            EXPECT_EQ(obscured, obscurer.Obscure(text));
            EXPECT_EQ(text, obscurer.Unobscure(obscured)) << text.size();
        }
        EXPECT_EQ(32U, obscurer.Obscure(u"").size());
        EXPECT_EQ(32U, obscurer.Obscure(u"x").size());
    }

    TEST(ObscurerTest, LenientReadingOfTheBase64Form)
    {
        const BlowfishObscurer obscurer;
        const Common::WString obscured = obscurer.Obscure(u"pass");
        Common::WString spaced;
        for (std::size_t i = 0; i < obscured.size(); ++i)
            spaced += (i % 5 == 0 ? u"\r\n " : u"\t") + obscured.substr(i, 1);
        EXPECT_EQ(u"pass", obscurer.Unobscure(spaced + u"  \n"));

        // Units are read by their low byte.
        Common::WString raised = obscured;
        for (Common::WChar& unit : raised)
            unit = static_cast<Common::WChar>(unit | 0x4100);
        EXPECT_EQ(u"pass", obscurer.Unobscure(raised));
    }

    Common::WString EncodeWide(const Bytes& bytes)
    {
        return Widen(Serialization::EncodeBase64(bytes.data(), bytes.size()));
    }

    TEST(ObscurerTest, RefusedTextsUnobscureToEmpty)
    {
        const BlowfishObscurer obscurer;
        const Common::WString good = obscurer.Obscure(u"pass");
        Bytes cipher;
        ASSERT_TRUE(Serialization::DecodeBase64(good.data(), good.size(), cipher));

        Common::WString firstCharChanged = good;
        firstCharChanged[0] = firstCharChanged[0] == u'A' ? u'B' : u'A';
        Bytes prefixFlipped = cipher;
        prefixFlipped[3] ^= 0x01;

        const struct
        {
            const char* what;
            Common::WString text;
        } rows[] = {
            {"empty", u""},
            {"whitespace only", u" \r\n"},
            {"first character changed", firstCharChanged},
            {"prefix byte flipped", EncodeWide(prefixFlipped)},
            {"odd byte count", EncodeWide(Bytes(cipher.begin(), cipher.end() - 1))},
            {"prefix only", EncodeWide(Bytes(cipher.begin(), cipher.begin() + 22))},
            {"shorter than the prefix", EncodeWide(Bytes(cipher.begin(), cipher.begin() + 20))},
            {"missing padding", good.substr(0, good.size() - 2)},
            {"data after the padding", obscurer.Obscure(u"") + u"QQ=="},
            {"character outside the alphabet", u"*" + good.substr(1)},
            {"plain text", u"pass"},
        };
        for (const auto& row : rows)
            EXPECT_EQ(u"", obscurer.Unobscure(row.text)) << row.what;
    }

    TEST(ObscurerTest, OtherSettingsCannotReadTheText)
    {
        const BlowfishObscurer defaults;
        const Common::WString obscured = defaults.Obscure(u"pass");

        ObscurerSettings otherKey;
        otherKey.key[15] = '4';
        ObscurerSettings otherVector;
        otherVector.initialisationVector[7] ^= 0x80;
        ObscurerSettings otherPrefix;
        otherPrefix.prefix[10] = u'C';
        for (const ObscurerSettings& settings : {otherKey, otherVector, otherPrefix})
        {
            const BlowfishObscurer other(settings);
            EXPECT_EQ(u"", other.Unobscure(obscured));
            EXPECT_NE(obscured, other.Obscure(u"pass"));
            EXPECT_EQ(u"pass", other.Unobscure(other.Obscure(u"pass")));
        }
    }

    TEST(ObscurerTest, ByteVectorsKeepTheirLength)
    {
        const BlowfishObscurer obscurer;
        EXPECT_TRUE(obscurer.Obscure(Bytes()).empty());
        EXPECT_TRUE(obscurer.Unobscure(Bytes()).empty());
        for (std::size_t length : {1U, 5U, 8U, 9U, 1000U})
        {
            Bytes plain(length);
            for (std::size_t i = 0; i < length; ++i)
                plain[i] = static_cast<std::uint8_t>(i * 7);
            const Bytes obscured = obscurer.Obscure(plain);
            EXPECT_EQ(length, obscured.size());
            EXPECT_NE(plain, obscured);
            EXPECT_EQ(obscured, obscurer.Obscure(plain));
            EXPECT_EQ(plain, obscurer.Unobscure(obscured)) << length;
        }
    }

    TEST(ObscurerTest, ByteVectorsUseTheCipherAloneWithTheSettings)
    {
        const ObscurerSettings settings;
        Bytes key(settings.key.begin(), settings.key.end());
        key.push_back(0);
        const BlowfishCfb64Cipher cipher(key.data(), key.size(), settings.initialisationVector);
        const Bytes plain = {1, 2, 3, 4, 5};
        Bytes expected(plain.size());
        cipher.Encrypt(plain.data(), expected.data(), plain.size());
        EXPECT_EQ(expected, BlowfishObscurer().Obscure(plain));
    }

    TEST(ObscurerTest, DefaultInstanceIsBuiltAtLoad)
    {
        EXPECT_NE(0xFFFFFFFFU, Serialization::DefaultObscurer.GetTlsKey());
        const Serialization::Obscurer& obscurer = Serialization::DefaultObscurer.GetObscurer();
        EXPECT_EQ(u"text", obscurer.Unobscure(obscurer.Obscure(u"text")));
    }
}
