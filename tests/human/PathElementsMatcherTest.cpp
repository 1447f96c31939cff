#include "human/PathElementsMatcher.h"

#include "common/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Qarn::Human::BasicPathElementsMatcher;
using Qarn::Human::PathElementsMatcher;

namespace
{
    typedef std::vector<Common::WString> Elements;

    TEST(PathElementsMatcherTest, SplitsPathsAsTheExampleTableShows)
    {
        struct Case
        {
            Common::WString path;
            Elements elements;
        };
        const std::vector<Case> cases = {
            {u"host/vm", {u"host", u"vm"}},
            {u"/host/vm", {u"/", u"host", u"vm"}},
            {u"host\\vm", {u"host", u"vm"}},
            {u"\\host", {u"host"}},
            {u"host//vm/", {u"host", u"vm"}},
            {u"host///etc/x", {u"host", u"/", u"etc", u"x"}},
            {u"a////b", {u"a", u"/", u"b"}},
            {u"a//////b", {u"a", u"/", u"/", u"b"}},
            {u"///etc", {u"/", u"/", u"etc"}},
            {u"/", {u"/"}},
            {u"\\", {}},
            {u"", {}},
        };
        for (const Case& row : cases)
        {
            std::string printable;
            Common::Utf16ToUtf8(printable, row.path.c_str(), static_cast<std::uint32_t>(row.path.size()));
            SCOPED_TRACE(printable);
            const BasicPathElementsMatcher matcher(row.path);
            EXPECT_EQ(matcher.Elements(), row.elements);
            EXPECT_EQ(matcher.IsComplete(), row.elements.empty());
        }
    }

    TEST(PathElementsMatcherTest, SplitHelpersKeepOrDropEmptyPieces)
    {
        Elements pieces = {u"kept"};
        Qarn::Human::SplitPathText(u"/a\\\\b//", pieces);
        EXPECT_EQ(pieces, Elements({u"kept", u"a", u"b"}));

        Elements parts;
        Qarn::Human::SplitByTokens(u"///x//////", {u"///"}, parts);
        EXPECT_EQ(parts, Elements({u"", u"x", u"", u""}));
        parts.clear();
        Qarn::Human::SplitByTokens(u"a;b,,c", {u";", u","}, parts);
        EXPECT_EQ(parts, Elements({u"a", u"b", u"", u"c"}));
        // A token alone has an empty piece on each side; an empty text none.
        parts = {u"kept"};
        Qarn::Human::SplitByTokens(u"///", {u"///"}, parts);
        EXPECT_EQ(parts, Elements({u"kept", u"", u""}));
        parts = {u"kept"};
        Qarn::Human::SplitByTokens(u"", {u"///"}, parts);
        EXPECT_EQ(parts, Elements({u"kept"}));
    }

    // One call of a script: the name, the case sensitivity, the answer, and
    // whether the matcher is complete afterwards.
    struct Step
    {
        Common::WString name;
        bool caseSensitive;
        bool matches;
        bool complete;
    };

    void RunScript(const Common::WString& path, const std::vector<Step>& steps)
    {
        const std::auto_ptr<PathElementsMatcher> matcher = Qarn::Human::CreatePathElementsMatcher(path);
        for (std::size_t index = 0; index < steps.size(); ++index)
        {
            SCOPED_TRACE(index);
            EXPECT_EQ(matcher->Match(steps[index].name, steps[index].caseSensitive), steps[index].matches);
            EXPECT_EQ(matcher->IsComplete(), steps[index].complete);
        }
    }

    TEST(PathElementsMatcherTest, TheWholePathMatchesOnlyAsTheFirstMatch)
    {
        RunScript(u"host/vm", {{u"host/vm", true, true, true}, {u"vm", true, false, true}});
        RunScript(u"host/vm",
            {{u"vm", true, false, false}, {u"host", true, true, false}, {u"host/vm", true, false, false},
                {u"vm", true, true, true}, {u"vm", true, false, true}});
        RunScript(u"a///b", {{u"a///b", true, true, true}});
    }

    TEST(PathElementsMatcherTest, ALeadingSlashNeedsAnItemCalledSlashOrTheWholeText)
    {
        RunScript(u"/host", {{u"host", true, false, false}, {u"/", true, true, false}, {u"host", true, true, true}});
        RunScript(u"/host", {{u"/host", true, true, true}});
        RunScript(u"/", {{u"/", true, true, true}, {u"/", true, false, true}});
        RunScript(u"", {{u"", true, false, true}, {u"x", false, false, true}});
    }

    TEST(PathElementsMatcherTest, CaseMattersOnlyWhenAsked)
    {
        RunScript(u"Host/VM",
            {{u"host", true, false, false}, {u"host", false, true, false}, {u"Vm", true, false, false},
                {u"vM", false, true, true}});
        RunScript(u"Host/VM", {{u"HOST/vm", false, true, true}});
    }

    TEST(PathElementsMatcherTest, CaseInsensitiveComparisonUsesUnicodeLowerCase)
    {
        // Expected forms from UnicodeData.txt and SpecialCasing.txt, default locale.
        struct Case
        {
            Common::WString name;
            Common::WString element;
            bool matches;
        };
        const std::vector<Case> cases = {
            {u"\u00C9COLE", u"\u00E9cole", true}, // É -> é
            {u"\u00D8RE", u"\u00F8re", true}, // Ø -> ø
            {u"STRASSE", u"stra\u00DFe", false}, // ß has no lower-case pair of SS
            {u"\u039F\u0394\u039F\u03A3", u"\u03BF\u03B4\u03BF\u03C2", true}, // final Σ -> ς
            {u"\u039F\u0394\u039F\u03A3", u"\u03BF\u03B4\u03BF\u03C3", false}, // not σ at the end
            {u"\u03A3\u039F", u"\u03C3\u03BF", true}, // Σ -> σ elsewhere
            {u"\u0130", u"i", false}, // İ -> i + U+0307
            {u"\u212A", u"k", true}, // Kelvin sign -> k
        };
        for (const Case& row : cases)
        {
            const std::auto_ptr<PathElementsMatcher> matcher =
                Qarn::Human::CreatePathElementsMatcher(row.element + u"/z");
            EXPECT_EQ(matcher->Match(row.name, false), row.matches);
            EXPECT_FALSE(Qarn::Human::CreatePathElementsMatcher(row.element)->Match(row.name, true));
        }
    }
}
