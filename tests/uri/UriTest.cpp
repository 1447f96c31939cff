#include "uri/Uri.h"

#include "UriTestSupport.h"
#include "support/AllocationFailure.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using UriTestSupport::CatchError;
using UriTestSupport::Wide;

namespace
{
    struct Parts
    {
        const char16_t* scheme;
        const char16_t* userInfo;
        const char16_t* host;
        std::int32_t port;
        const char16_t* path;
        const char16_t* query;
        const char16_t* fragment;
    };

    void ExpectParts(const Parts& expected, const Uri& uri)
    {
        EXPECT_EQ(Common::WString(expected.scheme), uri.GetScheme());
        EXPECT_EQ(Common::WString(expected.userInfo), uri.GetUserInfo());
        EXPECT_EQ(Common::WString(expected.host), uri.GetHost());
        EXPECT_EQ(expected.port, uri.GetPort());
        EXPECT_EQ(Common::WString(expected.path), uri.GetPath());
        EXPECT_EQ(Common::WString(expected.query), uri.GetQuery());
        EXPECT_EQ(Common::WString(expected.fragment), uri.GetFragment());
    }

    std::string Narrow(const Common::WString& text) { return Uri::NarrowText(text); }
}

TEST(UriTest, ParsesTextsAndLocalPaths)
{
    struct Row
    {
        const char16_t* text;
        Parts parts;
    };
    const Row rows[] = {
        // Local paths come back unchanged, whatever characters they hold.
        {u"/home/a b:c#d?e%41", {u"file", u"", u"", -1, u"/home/a b:c#d?e%41", u"", u""}},
        {u"/", {u"file", u"", u"", -1, u"/", u"", u""}},
        {u"C:\\dir\\file.txt", {u"file", u"", u"", -1, u"C:\\dir\\file.txt", u"", u""}},
        {u"c:", {u"file", u"", u"", -1, u"c:", u"", u""}},
        {u"x://host/p", {u"file", u"", u"", -1, u"x://host/p", u"", u""}},
        {u"\\\\server\\share\\dir", {u"file", u"", u"server", -1, u"\\share\\dir", u"", u""}},
        {u"//Server/share/dir", {u"file", u"", u"server", -1, u"/share/dir", u"", u""}},
        {u"\\/server\\x", {u"file", u"", u"server", -1, u"\\x", u"", u""}},
        {u"ab", {u"file", u"", u"", -1, u"ab", u"", u""}},
        {u"a", {u"file", u"", u"", -1, u"a", u"", u""}},
        {u"relative\\path name", {u"file", u"", u"", -1, u"relative\\path name", u"", u""}},
        {u":abc", {u"file", u"", u"", -1, u":abc", u"", u""}},
        {u"dir/x:y", {u"file", u"", u"", -1, u"dir/x:y", u"", u""}},
        // URIs.
        {u"ab:rest//of:it", {u"ab", u"", u"", -1, u"rest//of:it", u"", u""}},
        {u"urn:isbn:0451450523", {u"urn", u"", u"", -1, u"isbn:0451450523", u"", u""}},
        {u"HTTP://User@MixedHost.Example:8080/Path/To?Q=1&r#Frag",
            {u"http", u"User", u"mixedhost.example", 8080, u"/Path/To", u"Q=1&r", u"Frag"}},
        {u"http://user:secret@host/p", {u"http", u"user", u"host", -1, u"/p", u"", u""}},
        {u"http://host:/p", {u"http", u"", u"host", 0, u"/p", u"", u""}},
        {u"http://host:123456789012/p", {u"http", u"", u"host", 2147483647, u"/p", u"", u""}},
        {u"http://host/p", {u"http", u"", u"host", -1, u"/p", u"", u""}},
        {u"vm:%41%c3%A9", {u"vm", u"", u"", -1, u"A\u00c3\u00a9", u"", u""}},
        {u"vm:\u00e9t\u00e9?\u00fc#\u0416", {u"vm", u"", u"", -1, u"\u00e9t\u00e9", u"\u00fc", u"\u0416"}},
        {u"vm:id\U0001F600", {u"vm", u"", u"", -1, u"id\U0001F600", u"", u""}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(Narrow(row.text));
        ExpectParts(row.parts, Uri(row.text));
        EXPECT_FALSE(Uri(row.text).IsModified());
    }
}

TEST(UriTest, ParseFillsEveryOutput)
{
    Common::WString scheme = u"x", userInfo = u"x", host = u"x", path = u"x", query = u"x", fragment = u"x";
    std::int32_t port = 7;
    Uri::Parse(u"ab:", scheme, userInfo, host, port, path, query, fragment);
    EXPECT_EQ(Common::WString(u"ab"), scheme);
    for (const Common::WString* part : {&userInfo, &host, &path, &query, &fragment})
        EXPECT_TRUE(part->empty());
    EXPECT_EQ(-1, port);
}

TEST(UriTest, RejectedTexts)
{
    struct Row
    {
        const char16_t* text;
        std::uint32_t code;
        std::uint32_t message;
        const char* parameterNames;
        const char16_t* parameter; // "string"; null: the runtime's message
    };
    const Row rows[] = {
        {u"", 0x260001, Common::Msg::UriEmpty, "$module", nullptr},
        {u"http://h/p#a#b", 0x260002, Common::Msg::UriInvalidCharacter, "string,$module", u"#"},
        {u"http://h/p q<", 0x260002, Common::Msg::UriInvalidCharacter, "string,$module", u"<"},
        {u"http://h/\u00e9\u0001", 0x260002, Common::Msg::UriInvalidCharacter, "string,$module", u"\u0001"},
        {u"http://1.2.3.4x/", 0x260002, Common::Msg::UriInvalidCharacter, "string,$module", u"x"},
        {u"http://h/%zz", 0x260002, Common::Msg::UriRejected, "string,$module", u"unexpected char: 'z'"},
        {u"http://h/%4", 0x260002, Common::Msg::UriRejected, "string,$module", u"unexpected char: EOF"},
        {u"http://[::1]/", 0x260002, Common::Msg::UriRejected, "string,$module", u"expecting '']'', found '':''"},
        // Only "/" before the first ":" makes a local path, not "\\".
        {u"ab\\x:y", 0x260002, Common::Msg::UriRejected, "string,$module", u"expecting '':'', found ''\\''"},
        {u"1ab:x", 0x260002, Common::Msg::UriRejected, "string,$module", u"unexpected char: '1'"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(Narrow(row.text));
        const Common::Error error = CatchError([&row] { Uri uri(row.text); });
        EXPECT_EQ(row.code, error.GetCode());
        EXPECT_THAT(error, TestSupport::CatalogueMessageIs(row.message));
        if (row.parameter)
        {
            EXPECT_STREQ(row.parameterNames, error.GetParameterNames());
            EXPECT_EQ(Common::WString(row.parameter), Wide(error.GetWideParameter("string")));
        }
        else
        {
            EXPECT_EQ(nullptr, error.GetWideParameter("string"));
        }
    }
}

TEST(UriTest, ComposesParsedValues)
{
    struct Row
    {
        const char16_t* text;
        const char16_t* composed;
    };
    const Row rows[] = {
        {u"HTTP://User@Host:8080/Path?Q#F", u"http://User@host:8080/Path?Q#F"},
        {u"http://user:secret@host/p", u"http://user@host/p"},
        {u"http://host:/p", u"http://host:0/p"},
        {u"http://host\\p", u"http://host\\p"},
        {u"vm:p?a=1&b+c#x=y", u"vm:p?a%3d1%26b%2bc#x%3dy"},
        {u"http://a%40b@h/", u"http://a%40b@h/"},
        {u"http://a&b=c+@h%2fx/", u"http://a&b=c+@h%2fx/"},
        // No host: neither user information nor port is written.
        {u"http://u@:80/p", u"http:/p"},
        {u"vm:a%20b:c%3f/d", u"vm:a%20b:c%3f/d"},
        {u"vm:/a:b", u"vm:/a%3ab"},
        {u"/home/a b:c", u"file:/home/a%20b%3ac"},
        {u"C:\\dir x\\f", u"file:C:\\dir%20x\\f"},
        {u"\\\\srv\\share", u"file://srv\\share"},
        {u"vm:", u"vm:"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(Narrow(row.text));
        Uri uri(row.text);
        EXPECT_EQ(Common::WString(row.composed), uri.ToString());
    }
}

TEST(UriTest, ComposesAfterSetters)
{
    {
        Uri uri(u"vm:p");
        uri.SetHost(u"h");
        EXPECT_TRUE(uri.IsModified());
        EXPECT_EQ(Common::WString(u"vm://h/p"), uri.ToString());
        EXPECT_FALSE(uri.IsModified());
    }
    {
        // The way item URIs are built: an encoded id, then scheme and query.
        // The id is read as a local path, so its escapes are kept as text.
        Uri uri(Uri::Encode(u"id/a b", 0));
        uri.SetScheme(u"vm");
        uri.SetQuery(u"type=hv");
        EXPECT_EQ(Common::WString(u"id%2fa%20b"), uri.GetPath());
        EXPECT_EQ(Common::WString(u"vm:id%252fa%2520b?type%3dhv"), uri.ToString());
    }
    {
        Uri uri(u"vm:p");
        uri.SetHost(u"a b");
        EXPECT_EQ(Common::WString(u"vm://a%20b/p"), uri.ToString());
        EXPECT_FALSE(uri.IsModified());
        EXPECT_EQ(Common::WString(u"a b"), uri.GetHost());
    }
    {
        // A setter marks the value even when the text stays the same.
        Uri uri(u"vm:p");
        uri.SetQuery(u"");
        EXPECT_TRUE(uri.IsModified());
    }
    {
        Uri uri(u"http://h/p");
        uri.SetScheme(u"1x");
        const Common::Error error = CatchError([&uri] { uri.ToString(); });
        EXPECT_EQ(0x260002U, error.GetCode());
        EXPECT_TRUE(uri.IsModified());
    }
    {
        // An unchanged value is not parsed again.
        Uri uri(u"http://h/p%0a");
        EXPECT_EQ(Common::WString(u"http://h/p\n"), uri.ToString());
        uri.SetHost(u"h");
        EXPECT_EQ(0x260002U, CatchError([&uri] { uri.ToString(); }).GetCode());
    }
}

TEST(UriTest, PathWithTwoSlashesNeedsAnAuthority)
{
    for (const char16_t* text : {u"file:////x", u"file:///\\x", u"file://\\\\"})
    {
        SCOPED_TRACE(Narrow(text));
        Uri uri(text);
        EXPECT_TRUE(uri.GetHost().empty());
        const Common::Error error = CatchError([&uri] { uri.ToString(); });
        EXPECT_EQ(0x260004U, error.GetCode());
        EXPECT_STREQ("string,$module", error.GetParameterNames());
        EXPECT_EQ(uri.GetPath(), Wide(error.GetWideParameter("string")));
        EXPECT_THAT(error, TestSupport::CatalogueMessageIs(Common::Msg::UriInvalidComponent));
    }
    Uri uri(u"file:////x");
    uri.SetHost(u"h");
    EXPECT_EQ(Common::WString(u"file://h//x"), uri.ToString());
}

TEST(UriTest, PrefixFileScheme)
{
    EXPECT_EQ(Common::WString(u"file:"), Uri::PrefixFileScheme(u""));
    EXPECT_EQ(Common::WString(u"file:C:\\x"), Uri::PrefixFileScheme(u"C:\\x"));
}

TEST(UriTest, MessagesAreTheCatalogueTexts)
{
    EXPECT_EQ(Common::WString(u"Пустой URI."), CatchError([] { Uri uri(u""); }).GetMessage());
    EXPECT_EQ(Common::WString(u"Неверный URI: {0}."), CatchError([] { Uri uri(u"ab:%zz"); }).GetMessage());
    EXPECT_EQ(Common::WString(u"Неверный URI: обнаружен недопустимый символ."),
        CatchError([] { Uri uri(u"ab:<"); }).GetMessage());
}

TEST(UriTest, ErrorsFallBackToTheOutOfMemoryRecord)
{
    for (const std::function<void()>& call :
        std::vector<std::function<void()>>{[] { Uri uri(u""); }, [] { Uri::HexValue(u'g'); }})
    {
        Common::Error error;
        {
            TestSupport::AllocationFailureInjector failing;
            error = CatchError(call);
        }
        EXPECT_EQ(Common::kOutOfMemoryCode, error.GetCode());
    }
}

// Composing writes control characters as they are; the parser refuses them,
// except NUL, where it stops reading.
TEST(UriTest, ComposedControlCharacters)
{
    Uri withNewline(u"vm:a%0ab");
    withNewline.SetQuery(u"q");
    const Common::Error error = CatchError([&withNewline] { withNewline.ToString(); });
    EXPECT_EQ(0x260002U, error.GetCode());
    EXPECT_EQ(Common::WString(u"\n"), Wide(error.GetWideParameter("string")));
    EXPECT_TRUE(withNewline.IsModified());

    Uri withNul(u"vm:a%00b");
    withNul.SetQuery(u"q");
    const Common::WString composed = withNul.ToString();
    EXPECT_EQ(Common::WString(u"vm:a\0b?q", 8), composed);
    EXPECT_FALSE(withNul.IsModified());
    const Uri again(composed);
    EXPECT_EQ(Common::WString(u"a"), again.GetPath());
    EXPECT_TRUE(again.GetQuery().empty());
}
