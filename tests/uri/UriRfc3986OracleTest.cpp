// The parts of URIs in the common ground of RFC 3986 and this grammar (ASCII,
// schemes of two or more characters, "/" only, no password, no IP literal)
// against the regular expression of RFC 3986 appendix B.
#include "common/Text.h"
#include "uri/Uri.h"

#include "support/UriRoundTrip.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

namespace
{
    const char kAlpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const char kDigits[] = "0123456789";
    const char kUnreservedMarks[] = "-._~";
    const char kSubDelims[] = "!$&'()*+,;=";

    class Generator
    {
    public:
        explicit Generator(std::uint32_t seed) : random(seed) {}

        std::string Uri()
        {
            std::string text = Scheme() + ":";
            if (Chance(60))
            {
                text += "//";
                if (Chance(30))
                    text += Repeat(0, 6, [this] { return UserChar(); }) + "@";
                text += Chance(25) ? Ipv4() : RegName();
                if (Chance(40))
                    text += ":" + Repeat(0, 5, [this] { return std::string(1, Pick(kDigits)); });
                text += Repeat(0, 4, [this] { return "/" + Segment(0); });
            }
            else
            {
                const int form = Below(3);
                if (form == 0)
                    text += "/" + (Chance(70) ? Segment(1) + Repeat(0, 3, [this] { return "/" + Segment(0); }) : "");
                else if (form == 1)
                    text += Segment(1) + Repeat(0, 3, [this] { return "/" + Segment(0); });
            }
            if (Chance(40))
                text += "?" + Repeat(0, 12, [this] { return QueryChar(); });
            if (Chance(30))
                text += "#" + Repeat(0, 12, [this] { return QueryChar(); });
            return text;
        }

    private:
        int Below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); }
        bool Chance(int percent) { return Below(100) < percent; }
        char Pick(const char* set) { return set[Below(static_cast<int>(std::char_traits<char>::length(set)))]; }

        template <class Part>
        std::string Repeat(int least, int most, Part part)
        {
            std::string text;
            for (int count = least + Below(most - least + 1); count > 0; --count)
                text += part();
            return text;
        }

        std::string Escape()
        {
            const char* digits = Chance(50) ? "0123456789abcdef" : "0123456789ABCDEF";
            std::string text = "%";
            text += digits[Below(16)];
            text += digits[Below(16)];
            return text;
        }

        std::string Unreserved()
        {
            const int kind = Below(10);
            if (kind < 6)
                return std::string(1, Pick(kAlpha));
            if (kind < 8)
                return std::string(1, Pick(kDigits));
            return std::string(1, Pick(kUnreservedMarks));
        }

        std::string UserChar()
        {
            const int kind = Below(10);
            if (kind == 0)
                return Escape();
            if (kind < 3)
                return std::string(1, Pick(kSubDelims));
            return Unreserved();
        }

        std::string PathChar()
        {
            const int kind = Below(20);
            if (kind == 0)
                return ":";
            if (kind == 1)
                return "@";
            return UserChar();
        }

        std::string QueryChar()
        {
            const int kind = Below(12);
            if (kind == 0)
                return "/";
            if (kind == 1)
                return "?";
            return PathChar();
        }

        std::string Scheme()
        {
            std::string text(1, Pick(kAlpha));
            for (int count = 1 + Below(6); count > 0; --count)
            {
                const int kind = Below(8);
                text += kind < 5 ? Pick(kAlpha) : kind < 7 ? Pick(kDigits) : Pick("+-.");
            }
            return text;
        }

        // Starts with a letter, so that no name begins with a dotted quad.
        std::string RegName()
        {
            if (Chance(5))
                return "";
            return std::string(1, Pick(kAlpha)) + Repeat(0, 10, [this] { return Chance(15) ? "." : UserChar(); });
        }

        // Octets above 255 make a name of the same text.
        std::string Ipv4()
        {
            std::string text;
            for (int octet = 0; octet < 4; ++octet)
            {
                if (octet)
                    text += ".";
                const int value = Below(Chance(80) ? 256 : 1000);
                text += Chance(10) ? "0" + std::to_string(value % 100) : std::to_string(value);
            }
            return text;
        }

        std::string Segment(int least)
        {
            return Repeat(least, 8, [this] { return PathChar(); });
        }

        std::mt19937 random;
    };

    int HexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        return (c | 0x20) - 'a' + 10;
    }

    // RFC 3986 section 2.1: each escape is one octet; octets stay single
    // code units here, as the URI value keeps them.
    Common::WString PercentDecode(const std::string& text)
    {
        Common::WString decoded;
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == '%' && i + 2 < text.size())
            {
                decoded.push_back(static_cast<Common::WChar>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
                i += 2;
            }
            else
            {
                decoded.push_back(static_cast<Common::WChar>(static_cast<unsigned char>(text[i])));
            }
        }
        return decoded;
    }

    std::string Lower(std::string text)
    {
        for (char& c : text)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return text;
    }

    struct Expected
    {
        Common::WString scheme, userInfo, host;
        std::int32_t port;
        Common::WString path, query, fragment;
    };

    Expected SplitWithAppendixB(const std::string& text)
    {
        static const std::regex appendixB(R"(^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?)");
        std::smatch match;
        EXPECT_TRUE(std::regex_match(text, match, appendixB));
        Expected expected{PercentDecode(Lower(match[2])), {}, {}, Uri::kNoPort, PercentDecode(match[5]),
            PercentDecode(match[7]), PercentDecode(match[9])};
        if (match[3].matched)
        {
            std::string hostPort = match[4];
            const std::size_t at = hostPort.find('@');
            if (at != std::string::npos)
            {
                expected.userInfo = PercentDecode(hostPort.substr(0, at));
                hostPort.erase(0, at + 1);
            }
            const std::size_t colon = hostPort.rfind(':');
            if (colon != std::string::npos)
            {
                const std::string digits = hostPort.substr(colon + 1);
                expected.port = digits.empty() ? 0 : std::stoi(digits);
                hostPort.erase(colon);
            }
            // Scheme and host are case-insensitive (section 6.2.2.1); the
            // escapes keep their octets.
            expected.host = PercentDecode(Lower(hostPort));
        }
        return expected;
    }

    std::vector<std::string> Corpus()
    {
        Generator generator(3986);
        std::vector<std::string> corpus;
        for (int i = 0; i < 4000; ++i)
            corpus.push_back(generator.Uri());
        return corpus;
    }
}

TEST(UriRfc3986OracleTest, PartsMatchAppendixB)
{
    for (const std::string& text : Corpus())
    {
        SCOPED_TRACE(text);
        const Expected expected = SplitWithAppendixB(text);
        const Uri uri(Common::WidenString(text));
        EXPECT_EQ(expected.scheme, uri.GetScheme());
        EXPECT_EQ(expected.userInfo, uri.GetUserInfo());
        EXPECT_EQ(expected.host, uri.GetHost());
        EXPECT_EQ(expected.port, uri.GetPort());
        EXPECT_EQ(expected.path, uri.GetPath());
        EXPECT_EQ(expected.query, uri.GetQuery());
        EXPECT_EQ(expected.fragment, uri.GetFragment());
        if (HasFailure())
            break;
    }
}

TEST(UriRfc3986OracleTest, ComposedCorpusParsesBack)
{
    for (const std::string& text : Corpus())
        EXPECT_EQ("", UriTestSupport::CheckRoundTrip(Uri(Common::WidenString(text)))) << text;
}
