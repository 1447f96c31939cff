#include "uri/URIParser.hpp"

#include <antlr/MismatchedCharException.hpp>
#include <antlr/NoViableAltForCharException.hpp>
#include <antlr/SemanticException.hpp>
#include <antlr/TokenStreamRecognitionException.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{
    struct Parts
    {
        Common::WString scheme;
        Common::WString userInfo;
        Common::WString host;
        std::int32_t port;
        Common::WString path;
        Common::WString query;
        Common::WString fragment;
        int next; // the first character left unconsumed
    };

    Parts Lex(const std::string& bytes)
    {
        std::istringstream stream(bytes);
        URIParser parser(stream);
        parser.ResetResult();
        parser.mURI(false);
        return Parts{parser.scheme, parser.userInfo, parser.host, parser.port, parser.path, parser.query,
            parser.fragment, parser.LA(1)};
    }

    const int kEnd = antlr::CharScanner::EOF_CHAR;
}

TEST(URIParserTest, RecognisesParts)
{
    struct Row
    {
        const char* text;
        Parts parts;
    };
    const Row rows[] = {
        {"ab:", {u"ab", u"", u"", -1, u"", u"", u"", kEnd}},
        {"Ab+c.D-e_9:x", {u"ab+c.d-e_9", u"", u"", -1, u"x", u"", u"", kEnd}},
        {"ab://Host", {u"ab", u"", u"host", -1, u"", u"", u"", kEnd}},
        {"ab:///p/q", {u"ab", u"", u"", -1, u"/p/q", u"", u"", kEnd}},
        {"ab://", {u"ab", u"", u"", -1, u"", u"", u"", kEnd}},
        {"ab:/", {u"ab", u"", u"", -1, u"/", u"", u"", kEnd}},
        // The octets decide between an address and a name only by their values.
        {"ab://1.2.3.4/p", {u"ab", u"", u"1.2.3.4", -1, u"/p", u"", u"", kEnd}},
        {"ab://255.01.0.099", {u"ab", u"", u"255.01.0.099", -1, u"", u"", u"", kEnd}},
        {"ab://256.1.1.1/p", {u"ab", u"", u"256.1.1.1", -1, u"/p", u"", u"", kEnd}},
        {"ab://1.2.3.300x", {u"ab", u"", u"1.2.3.300x", -1, u"", u"", u"", kEnd}},
        {"ab://1.2.3", {u"ab", u"", u"1.2.3", -1, u"", u"", u"", kEnd}},
        {"ab://1.2.3.4a", {u"ab", u"", u"1.2.3.4", -1, u"", u"", u"", 'a'}},
        {"ab://1.2.3.2557", {u"ab", u"", u"1.2.3.255", -1, u"", u"", u"", '7'}},
        {"ab://MiXeD%41/", {u"ab", u"", u"mixedA", -1, u"/", u"", u"", kEnd}},
        {"ab://[]/p", {u"ab", u"", u"[]", -1, u"/p", u"", u"", kEnd}},
        {"ab://user:pass:word@host:81/p", {u"ab", u"user", u"host", 81, u"/p", u"", u"", kEnd}},
        {"ab://User@host", {u"ab", u"User", u"host", -1, u"", u"", u"", kEnd}},
        {"ab://@host", {u"ab", u"", u"host", -1, u"", u"", u"", kEnd}},
        {"ab://host:8080", {u"ab", u"", u"host", 8080, u"", u"", u"", kEnd}},
        {"ab://host:/", {u"ab", u"", u"host", 0, u"/", u"", u"", kEnd}},
        {"ab://host:0009", {u"ab", u"", u"host", 9, u"", u"", u"", kEnd}},
        {"ab://host:2147483647", {u"ab", u"", u"host", 2147483647, u"", u"", u"", kEnd}},
        {"ab://host:2147483648", {u"ab", u"", u"host", 2147483647, u"", u"", u"", kEnd}},
        {"ab://host:99999999999999999999", {u"ab", u"", u"host", 2147483647, u"", u"", u"", kEnd}},
        {"ab:\\\\host\\share\\f", {u"ab", u"", u"host", -1, u"\\share\\f", u"", u"", kEnd}},
        {"ab:/\\host/x", {u"ab", u"", u"host", -1, u"/x", u"", u"", kEnd}},
        {"ab:\\share", {u"ab", u"", u"", -1, u"\\share", u"", u"", kEnd}},
        {"ab:p?q/?x:@#f/?#", {u"ab", u"", u"", -1, u"p", u"q/?x:@", u"f/?", '#'}},
        {"ab:?#", {u"ab", u"", u"", -1, u"", u"", u"", kEnd}},
        {"ab:a:b@c!$&'()*+,;=| -._~", {u"ab", u"", u"", -1, u"a:b@c!$&'()*+,;=| -._~", u"", u"", kEnd}},
        {"ab:%2F%3f%23", {u"ab", u"", u"", -1, u"/?#", u"", u"", kEnd}},
        {"\xc3\xa9x://\xc3\xbc@H\xc3\xb4/p\xc3\xa4?q\xc3\xbc#f\xc3\xa9",
            {u"\u00e9x", u"\u00fc", u"h\u00f4", -1, u"/p\u00e4", u"q\u00fc", u"f\u00e9", kEnd}},
        // Characters outside the grammar end the part they stand in.
        {"ab:p<q", {u"ab", u"", u"", -1, u"p", u"", u"", '<'}},
        {"ab:p\nq", {u"ab", u"", u"", -1, u"p", u"", u"", '\n'}},
        {"ab://h\"", {u"ab", u"", u"h", -1, u"", u"", u"", '"'}},
        {"ab:p?{", {u"ab", u"", u"", -1, u"p", u"", u"", '{'}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text);
        const Parts parts = Lex(row.text);
        EXPECT_EQ(row.parts.scheme, parts.scheme);
        EXPECT_EQ(row.parts.userInfo, parts.userInfo);
        EXPECT_EQ(row.parts.host, parts.host);
        EXPECT_EQ(row.parts.port, parts.port);
        EXPECT_EQ(row.parts.path, parts.path);
        EXPECT_EQ(row.parts.query, parts.query);
        EXPECT_EQ(row.parts.fragment, parts.fragment);
        EXPECT_EQ(row.parts.next, parts.next);
    }
}

// Rejected texts leave one of the runtime's recognition failures; the
// message is the runtime's own.
TEST(URIParserTest, RejectsWithRecognitionFailures)
{
    enum Failure
    {
        Mismatched,
        NoViableAlternative,
    };
    struct Row
    {
        const char* text;
        Failure failure;
        const char* message;
    };
    const Row rows[] = {
        {"a:", NoViableAlternative, "unexpected char: ':'"},
        {"ab", Mismatched, "expecting '':'', found 'EOF'"},
        {"1ab:", NoViableAlternative, "unexpected char: '1'"},
        {":ab", NoViableAlternative, "unexpected char: ':'"},
        {"ab:%4", NoViableAlternative, "unexpected char: EOF"},
        {"ab:%4g", NoViableAlternative, "unexpected char: 'g'"},
        {"ab:%zz", NoViableAlternative, "unexpected char: 'z'"},
        {"ab://[::1]/", Mismatched, "expecting '']'', found '':''"},
        {"ab://h%4/", NoViableAlternative, "unexpected char: 'h'"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text);
        try
        {
            Lex(row.text);
            ADD_FAILURE() << "accepted";
        }
        catch (const antlr::MismatchedCharException& failure)
        {
            EXPECT_EQ(Mismatched, row.failure);
            EXPECT_EQ(row.message, failure.getMessage());
        }
        catch (const antlr::NoViableAltForCharException& failure)
        {
            EXPECT_EQ(NoViableAlternative, row.failure);
            EXPECT_EQ(row.message, failure.getMessage());
        }
    }
}

TEST(URIParserTest, ResetResultClearsEveryField)
{
    std::istringstream stream("ab://u@h:1/p?q#f");
    URIParser parser(stream);
    parser.mURI(false);
    EXPECT_EQ(1, parser.port);
    parser.ResetResult();
    for (const Common::WString* field :
        {&parser.scheme, &parser.userInfo, &parser.host, &parser.path, &parser.query, &parser.fragment})
        EXPECT_TRUE(field->empty());
    EXPECT_EQ(-1, parser.port);
}

TEST(URIParserTest, TokenStream)
{
    {
        std::istringstream stream("Ab://h/p");
        URIParser parser(stream);
        parser.ResetResult();
        const antlr::RefToken uri = parser.nextToken();
        EXPECT_EQ(URIParserTokenTypes::URI, uri->getType());
        EXPECT_EQ("ab:/p", uri->getText());
        EXPECT_EQ(Common::WString(u"h"), parser.host);
        EXPECT_EQ(antlr::Token::EOF_TYPE, parser.nextToken()->getType());
    }
    {
        std::istringstream stream("/p");
        URIParser parser(stream);
        EXPECT_THROW(parser.nextToken(), antlr::TokenStreamRecognitionException);
    }
    EXPECT_EQ(4, URIParserTokenTypes::URI);
    EXPECT_EQ(60, URIParserTokenTypes::SCHEME);
    EXPECT_EQ(61, URIParserTokenTypes::IPV4ADDRESS);
    EXPECT_EQ(63, URIParserTokenTypes::HOST);
    EXPECT_EQ(22, URIParserTokenTypes::FRAGMENT);
}
