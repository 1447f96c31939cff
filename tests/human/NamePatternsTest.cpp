#include "human/NamePatterns.h"

#include "items/ItemSamples.h"
#include "items/human/ResolutionTraits.h"

#include <gtest/gtest.h>

using namespace ItemSamples;
using namespace Samples;
using namespace Qarn::Human;
using Qarn::Zel::ItemType;

namespace
{
    enum CaseFlag
    {
        NoFlag,
        FlagFalse,
        FlagTrue
    };

    const Common::WString kGuidText = u"715B0624-FA27-46e5-A2E0-2D30B797775A";

    ItemPtr Named(const Common::WString& displayed, const Common::WString& pathElement, const WideStringList& names,
        CaseFlag caseFlag = NoFlag)
    {
        UnitPtr data = Samples::Factory().CreateComposite();
        if (!names.empty())
            SetItemAlternativeNames(*data, names, Samples::Factory());
        if (caseFlag != NoFlag)
            AddProperty(*data, Prop("CaseSensitiveResolveFlag", Val(caseFlag == FlagTrue)));
        return MakeItem(Key(u"L", "t"), pathElement, {}, data, displayed);
    }

    MatchByDisplayNameFlag FlagOf(bool value)
    {
        MatchByDisplayNameFlag flag;
        flag.Load(Share(Comp(Prop("HumanMatchByDisplayName", Val(value)))));
        return flag;
    }

    TEST(NamePatternsTest, EachPatternTriesItsOwnNames)
    {
        struct Case
        {
            const char* name;
            bool byDisplayName;
            Common::WString displayed;
            Common::WString pathElement;
            WideStringList names;
            CaseFlag caseFlag;
            Common::WString path;
            bool matches;
        };
        const std::vector<Case> cases = {
            {"cleared: the path element without names", false, u"d", u"vm1", {}, NoFlag, u"vm1", true},
            {"cleared: not the path element beside names", false, u"d", u"vm1", {u"a1"}, NoFlag, u"vm1", false},
            {"cleared: any name", false, u"d", u"p", {u"a1", u"a2"}, NoFlag, u"a2", true},
            {"cleared: never the displayed name", false, u"vm1", u"p", {}, NoFlag, u"vm1", false},
            {"cleared: a GUID-shaped name like any", false, u"d", u"p", {kGuidText}, NoFlag, kGuidText, true},
            {"set: the displayed name", true, u"Shown", u"p", {u"a1"}, NoFlag, u"Shown", true},
            {"set: failing that any name", true, u"Shown", u"p", {u"a1", u"a2"}, NoFlag, u"a2", true},
            {"set: never the path element", true, u"d", u"pe", {}, NoFlag, u"pe", false},
            {"case: absent flag is sensitive", false, u"d", u"VM1", {}, NoFlag, u"vm1", false},
            {"case: false flag", false, u"d", u"VM1", {}, FlagFalse, u"vm1", true},
            {"case: true flag", false, u"d", u"VM1", {}, FlagTrue, u"vm1", false},
            {"case: false flag, names", false, u"d", u"p", {u"Alpha"}, FlagFalse, u"ALPHA", true},
            {"case: false flag, displayed", true, u"\u00C9cole", u"p", {}, FlagFalse, u"\u00E9COLE", true},
            {"case: final sigma", false, u"d", u"\u039F\u0394\u039F\u03A3", {}, FlagFalse, u"\u03BF\u03B4\u03BF\u03C2",
                true},
            {"case: medial sigma at the end", false, u"d", u"\u039F\u0394\u039F\u03A3", {}, FlagFalse,
                u"\u03BF\u03B4\u03BF\u03C3", false},
        };
        BasicFactory factory;
        for (const Case& row : cases)
        {
            SCOPED_TRACE(row.name);
            const std::auto_ptr<ItemResolvePattern> pattern =
                factory.CreateItemPattern(row.path + u"/next", FlagOf(row.byDisplayName));
            EXPECT_EQ(pattern->Match(*Named(row.displayed, row.pathElement, row.names, row.caseFlag)), row.matches);
            EXPECT_FALSE(pattern->IsComplete());
        }
    }

    TEST(NamePatternsTest, AMatchAdvancesOnceAndCompletionEndsMatching)
    {
        BasicFactory factory;
        const std::auto_ptr<ItemResolvePattern> pattern = factory.CreateItemPattern(u"a/b", MatchByDisplayNameFlag());
        EXPECT_TRUE(pattern->Match(*Named(u"d", u"p", {u"a", u"b"})));
        EXPECT_FALSE(pattern->IsComplete());
        EXPECT_FALSE(pattern->Match(*Named(u"d", u"a", {})));
        EXPECT_TRUE(pattern->Match(*Named(u"d", u"b", {})));
        EXPECT_TRUE(pattern->IsComplete());
        EXPECT_FALSE(pattern->Match(*Named(u"d", u"b", {})));

        const std::auto_ptr<ItemResolvePattern> whole = factory.CreateItemPattern(u"a/b", FlagOf(true));
        EXPECT_TRUE(whole->Match(*Named(u"a/b", u"p", {})));
        EXPECT_TRUE(whole->IsComplete());
    }

    TEST(NamePatternsTest, TheFlagChoosesPatternAndFormat)
    {
        BasicFactory factory;
        MatchByDisplayNameFlag unset;
        unset.Load(Share(Comp()));
        EXPECT_TRUE(dynamic_cast<AlternativeNamesBasedPattern*>(factory.CreateItemPattern(u"x", unset).get()));
        EXPECT_TRUE(dynamic_cast<AlternativeNamesBasedFormat*>(factory.CreateItemFormat(unset).get()));
        EXPECT_TRUE(dynamic_cast<DisplayNamesBasedPattern*>(factory.CreateItemPattern(u"x", FlagOf(true)).get()));
        EXPECT_TRUE(dynamic_cast<DisplayNamesBasedFormat*>(factory.CreateItemFormat(FlagOf(true)).get()));
        EXPECT_TRUE(dynamic_cast<BasicTypeFormat*>(factory.CreateTypeFormat().get()));
        EXPECT_TRUE(dynamic_cast<BasicTypeResolver*>(factory.CreateTypeResolver(u"vm").get()));
    }

    TEST(NamePatternsTest, FormatsNameItemsByTheirFirstName)
    {
        struct Case
        {
            const char* name;
            WideStringList names;
            Common::WString byDisplayName;
            Common::WString byAlternativeName;
        };
        const Common::WString braced = u"{" + kGuidText + u"}";
        const Common::WString blanks = u"715B0624 FA27 46e5 A2E0 2D30B797775A";
        const Common::WString letters = u"ZZZZZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZZZZZZZZZ";
        const Common::WString trailing = kGuidText + u"x";
        const std::vector<Case> cases = {
            {"no names", {}, u"shown", u"path"},
            {"a plain name", {u"Name", u"later"}, u"Name", u"Name"},
            {"a GUID text", {kGuidText, u"later"}, u"shown", kGuidText},
            {"a braced GUID text", {braced}, u"shown", braced},
            {"GUID groups separated by blanks", {blanks}, u"shown", blanks},
            {"letters in GUID shape", {letters}, u"shown", letters},
            {"a GUID text with more after it", {trailing}, trailing, trailing},
            {"an empty first name", {u"", u"later"}, u"", u""},
        };
        DisplayNamesBasedFormat display;
        AlternativeNamesBasedFormat alternative;
        for (const Case& row : cases)
        {
            SCOPED_TRACE(row.name);
            const ItemPtr item = Named(u"shown", u"path", row.names);
            EXPECT_EQ(display.Format(*item), row.byDisplayName);
            EXPECT_EQ(alternative.Format(*item), row.byAlternativeName);
        }
    }

    TEST(NamePatternsTest, TypesAreNamedAndRecognisedByTheirAlternativeNames)
    {
        UnitPtr extensions = Samples::Factory().CreateComposite();
        SetTypeAlternativeNames(*extensions, WideStringList({u"vm", u"machine"}), Samples::Factory());
        const ItemType named("kos::vok::vm::machine", false, std::auto_ptr<Por::View::Unit>(extensions.release()));
        const ItemType bare("kos::vok::vm::machine", false, std::auto_ptr<Por::View::Unit>());

        BasicTypeFormat format;
        EXPECT_EQ(format.Format(named), u"vm");
        EXPECT_EQ(format.Format(bare), u"kos::vok::vm::machine");
        EXPECT_EQ(format.Format(ItemType("a\xE9", false, std::auto_ptr<Por::View::Unit>())), u"a\u00E9");

        EXPECT_TRUE(BasicTypeResolver(u"machine").Match(named));
        EXPECT_FALSE(BasicTypeResolver(u"VM").Match(named));
        EXPECT_FALSE(BasicTypeResolver(u"kos::vok::vm::machine").Match(named));
        EXPECT_FALSE(BasicTypeResolver(u"kos::vok::vm::machine").Match(bare));
    }
}
