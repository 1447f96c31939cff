#include "common/MessageFormat.h"
#include "common/TokenAnalyzer.h"

#include "common/Error.h"
#include "common/MessageCatalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Common::WString;

namespace
{
    // Writes the events as one text: [Begin], "text", <token>, [End].
    class Recorder : public Core::TokenAnalyzer
    {
    public:
        void Begin() override { log += u"[B]"; }
        void OnToken(const WString& token) override { log += u"<" + token + u">"; }
        void OnText(const WString& text) override { log += u"\"" + text + u"\""; }
        void End() override { log += u"[E]"; }
        WString log;
    };

    WString Analyze(const WString& text, const Core::TokenSet& tokens)
    {
        Recorder recorder;
        Core::AnalyzeTokens(text, tokens, recorder);
        return recorder.log;
    }

    Common::Error ScannerError(const std::set<WString>& tokens)
    {
        try
        {
            Core::TokenScanner scanner(tokens);
        }
        catch (const Common::Error& error)
        {
            return error;
        }
        return Common::Error();
    }
}

TEST(TokenAnalyzer, ScansLongestTokenFirstAndKeepsEmptyPieces)
{
    EXPECT_EQ(WString(u"[B]\"a\"<{0}>\"\"<{>\"b\"[E]"), Analyze(u"a{0}{b", {{u"{", u"{0}"}, u""}));
    EXPECT_EQ(WString(u"[B]\"\"<ab>\"\"<ab>\"\"[E]"), Analyze(u"abab", {{u"a", u"ab"}, u""}));
    EXPECT_EQ(WString(u"[B]\"plain\"[E]"), Analyze(u"plain", {{u"{0}"}, u""}));
    EXPECT_EQ(WString(u"[B]\"\"[E]"), Analyze(u"", {{u"{0}"}, u""}));
    // An empty set never builds a scanner: the text goes through whole.
    EXPECT_EQ(WString(u"[B]\"a{0}\"[E]"), Analyze(u"a{0}", {{}, u""}));
}

TEST(TokenAnalyzer, EscapedTokensReachTheAnalyserAsText)
{
    const Core::TokenSet tokens = {{u"{0}"}, u"\\"};
    EXPECT_EQ(WString(u"[B]\"a\\{0}b\"<{0}>\"c\"[E]"), Analyze(u"a\\{0}b{0}c", tokens));
    // A doubled escape is text and does not escape what follows.
    EXPECT_EQ(WString(u"[B]\"\\\\\"<{0}>[E]"), Analyze(u"\\\\{0}", tokens));
    EXPECT_EQ(WString(u"[B]\"x\\\"[E]"), Analyze(u"x\\", tokens));
    // Text between the escape and the token ends the escape.
    EXPECT_EQ(WString(u"[B]\"\\a\"<{0}>[E]"), Analyze(u"\\a{0}", tokens));
}

TEST(TokenAnalyzer, ScannerRefusesEmptySetsAndEmptyTokens)
{
    const Common::Error noTokens = ScannerError({});
    EXPECT_EQ(Core::kEmptyTokenSetCode, noTokens.GetCode());
    EXPECT_EQ(0x5C50D715041C0089ULL, noTokens.GetLineTag());
    EXPECT_EQ(WString(Common::GetMessageText(Common::Msg::EmptyTokenList)), noTokens.GetMessage());

    const Common::Error emptyToken = ScannerError({u"", u"{0}"});
    EXPECT_EQ(Core::kEmptyTokenCode, emptyToken.GetCode());
    EXPECT_EQ(0x5C50D715041C0083ULL, emptyToken.GetLineTag());
    EXPECT_EQ(WString(Common::GetMessageText(Common::Msg::EmptyTokensNotAllowed)), emptyToken.GetMessage());

    Recorder recorder;
    EXPECT_THROW(Core::AnalyzeTokens(u"x", {{u""}, u""}, recorder), Common::Error);
}

TEST(TokenReplacer, ReplacesKnownTokensAndKeepsOthers)
{
    Core::TokenReplacer replacer;
    replacer.SetReplacement(u"{0}", u"old");
    replacer.SetReplacement(u"{0}", u"zero");
    const Core::TokenSet tokens = replacer.GetTokens();
    EXPECT_EQ(std::set<WString>({u"{0}"}), tokens.tokens);
    EXPECT_TRUE(tokens.escape.empty());

    Core::AnalyzeTokens(u"{0}-{1}", {{u"{0}", u"{1}"}, u""}, replacer);
    EXPECT_EQ(WString(u"zero-{1}"), replacer.GetResult());
    // Begin starts a fresh result.
    Core::AnalyzeTokens(u"{0}", replacer.GetTokens(), replacer);
    EXPECT_EQ(WString(u"zero"), replacer.GetResult());

    Core::TokenReplacer empty;
    Core::AnalyzeTokens(u"a {0} b", empty.GetTokens(), empty);
    EXPECT_EQ(WString(u"a {0} b"), empty.GetResult());
}

TEST(MessageFormat, FillsPlaceholders)
{
    struct Case
    {
        WString expected;
        WString actual;
    };
    const Case cases[] = {
        {u"Invalid cast of component 'Dml::PostOffice' to interface 'PN3Dml10PostOfficeE'.",
            Core::FormatTwoArguments(
                Common::GetMessageText(Common::Msg::InvalidComponentCast), u"Dml::PostOffice", u"PN3Dml10PostOfficeE")},
        {u"no placeholders", Core::FormatOneArgument(u"no placeholders", u"x")},
        {u"xx", Core::FormatOneArgument(u"{0}{0}", u"x")},
        {u"x {1}", Core::FormatOneArgument(u"{0} {1}", u"x")},
        {u"{1}{0}|b", Core::FormatTwoArguments(u"{0}|{1}", u"{1}{0}", u"b")},
        {u"b a", Core::ReplaceTwoArguments(u"{1} {0}", u"a", u"b")},
        {u"1-2-3 {3}", Core::FormatThreeArguments(u"{0}-{1}-{2} {3}", u"1", u"2", u"3")},
        {u"'\"Dml::ObjectRegistry\" не найден.",
            Core::ReplaceArgument(Common::GetMessageText(Common::Msg::ComponentNotFound), "Dml::ObjectRegistry")},
        {u"[\u00E9\u00FF]", Core::ReplaceArgument(u"[{0}]", "\xE9\xFF")},
        {u"Не найден компонент с идентификатором \"129\".",
            Core::ReplaceNumberArgument(Common::GetMessageText(Common::Msg::ComponentIdNotFound), 129)},
        {u"0 4294967295",
            Core::FormatTwoArguments(
                u"{0} {1}", Core::ReplaceNumberArgument(u"{0}", 0), Core::ReplaceNumberArgument(u"{0}", 4294967295U))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.actual);
}
