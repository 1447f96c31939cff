#include "por/TraitPaths.h"

#include "common/Text.h"
#include "por/ModuleError.h"
#include "por/UnitNesting.h"
#include "por/UnitUtilities.h"
#include "PrintedUnits.h"
#include "UnitSamples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using namespace Samples;

    std::string Narrow(const Common::WString& text)
    {
        std::string bytes;
        Common::Utf16ToUtf8(bytes, text.c_str(), static_cast<std::uint32_t>(text.size()));
        return bytes;
    }

    // The printed unit, "null", or the code of the error thrown.
    template <class Find>
    std::string Outcome(Find find)
    {
        try
        {
            const Por::View::Unit* unit = find();
            return unit ? Printed(*unit) : "null";
        }
        catch (const Common::Error& error)
        {
            return "error " + Narrow(Common::FormatUnsigned(error.GetCode()));
        }
    }

    const std::string kOutOfRange = "error 16384015"; // 0xFA000F
    const std::string kTypeMismatch = "error 16384010"; // 0xFA000A
    const std::string kNotUnique = "error 16384028"; // 0xFA001C
    const std::string kNoTrait = "error 16384029"; // 0xFA001D

    UnitPtr PathFixture()
    {
        return With(With(With(Comp(Prop("a", Comp(Prop("b", With(Val(1U), "c", Str(u"C"))))), Prop("a.b", Val(2U)),
                                  Prop("x", Arr(Val(10U), With(Val(11U), "t", Val(12U)))), Prop("n", Val(3U))),
                             "d", Val(4U)),
                        "d", Val(5U)),
            "r", Val(6U));
    }

    struct PathRow
    {
        const char16_t* path;
        std::string view;
        std::string construction;
    };

    TEST(TraitPathsTest, StepsReadFromATree)
    {
        const std::string one = " Root (m) = 1\n   [c (Common::String) = C]\n";
        const std::string eleven = " Root (m) = 11\n   [t (m) = 12]\n";
        const std::vector<PathRow> rows = {
            {u"a.b^c", " Root (Common::String) = C\n", "null"},
            {u".a.b^c", " Root (Common::String) = C\n", "null"},
            {u".a.b", one, one},
            {u"a.b.", one, one},
            {u"a.b^", one, one},
            {u".a..b", " Root (m) = 2\n", " Root (m) = 2\n"},
            {u"a..b", " Root (m) = 2\n", " Root (m) = 2\n"},
            {u"x.1", eleven, eleven},
            {u"x.0x1", eleven, eleven},
            {u"x.1h", eleven, eleven},
            {u"x.1 ", eleven, eleven},
            {u"x.1^t", " Root (m) = 12\n", "null"},
            {u"x.2", kOutOfRange, kOutOfRange},
            {u"x.4294967296", kOutOfRange, kOutOfRange},
            {u"x.4294967297", kOutOfRange, kOutOfRange},
            {u"x.y", "null", "null"},
            {u"x.-1", "null", "null"},
            {u"missing", "null", "null"},
            {u"missing.deeper^t", "null", "null"},
            {u"n.z", kTypeMismatch, kTypeMismatch},
            {u"^r", " Root (m) = 6\n", "null"},
            {u"^d", kNotUnique, "null"},
            {u"^zz", kNoTrait, "null"},
        };
        UnitPtr root = PathFixture();
        for (const PathRow& row : rows)
        {
            const Common::WString path(row.path);
            const Por::View::Unit& view = *root;
            EXPECT_EQ(Outcome([&] { return Por::Util::FindUnitByTraitPath(path, view); }), row.view) << Narrow(path);
            EXPECT_EQ(Outcome([&] { return Por::Util::FindUnitByTraitPath(path, *root); }), row.construction)
                << Narrow(path);

            const std::string branchMissing = "error 16384027"; // 0xFA001B
            EXPECT_EQ(Outcome([&] { return &Por::Util::GetUnitByTraitPath(path, view); }),
                row.view == "null" ? branchMissing : row.view)
                << Narrow(path);
            EXPECT_EQ(Outcome([&] { return &Por::Util::GetUnitByTraitPath(path, *root); }),
                row.construction == "null" ? branchMissing : row.construction)
                << Narrow(path);
        }
    }

    // A path read once finds what the path finds each time, errors included,
    // in every unit it is given.
    TEST(TraitPathsTest, ParsedPathsFindWhatTheirPathFinds)
    {
        const char16_t* const paths[] = {u"a.b^c", u".a.b^c", u".a.b", u"a.b.", u"a.b^", u".a..b", u"a..b", u"x.1",
            u"x.0x1", u"x.1^t", u"x.2", u"x.4294967296", u"x.y", u"x.-1", u"missing", u"missing.deeper^t", u"n.z",
            u"^r", u"^d", u"^zz", u"", u".", u"^", u"a", u"x", u"a.b^c.d"};
        const UnitPtr root = PathFixture();
        const UnitPtr other = Comp(Prop("a", Arr(Val(7U))), Prop("x", Str(u"X")), Prop("n", Comp(Prop("z", Val(8U)))));
        for (const char16_t* text : paths)
        {
            const Common::WString path(text);
            const Por::Util::ParsedTraitPath parsed(path);
            for (const Por::View::Unit* unit :
                {static_cast<const Por::View::Unit*>(root.get()), static_cast<const Por::View::Unit*>(other.get())})
            {
                EXPECT_EQ(Outcome([&] { return parsed.Find(*unit); }), Outcome([&] {
                    return Por::Util::FindUnitByTraitPath(path, *unit);
                })) << Narrow(path);
                const Por::View::Unit* found = nullptr;
                try
                {
                    found = Por::Util::FindUnitByTraitPath(path, *unit);
                }
                catch (const Common::Error&)
                {
                    continue;
                }
                EXPECT_EQ(parsed.Find(*unit), found) << Narrow(path);
            }
        }
    }

    TEST(TraitPathsTest, EmptyPathsNameTheStartingUnit)
    {
        UnitPtr root = PathFixture();
        const Por::View::Unit& view = *root;
        for (const char16_t* path : {u"", u".", u"^"})
        {
            EXPECT_EQ(Por::Util::FindUnitByTraitPath(path, view), &view);
            EXPECT_EQ(&Por::Util::GetUnitByTraitPath(path, view), &view);
            EXPECT_EQ(&Por::Util::GetUnitByTraitPath(path, *root), root.get());
        }
    }

    TEST(TraitPathsTest, MissingBranchNamesThePath)
    {
        const UnitPtr root = PathFixture();
        try
        {
            Por::Util::GetUnitByTraitPath(u"x.y.z", *root);
            ADD_FAILURE() << "no error";
        }
        catch (const Por::ModuleError& error)
        {
            EXPECT_EQ(error.GetCode(), 0xFA001BU);
            EXPECT_EQ(error.GetLineTag(), 0xBDB15D965E4D5DD6ULL);
            EXPECT_EQ(error.GetMessage(), u"POR: Branch 'x.y.z' cannot be found.");
            EXPECT_EQ(error.GetNumberParameter("TraceLevel"), 1U);
        }
    }

    TEST(TraitPathsTest, WritersEscapeSeparators)
    {
        EXPECT_EQ(Por::Util::EscapeTraitPathStep(u"a.b^c"), u"a..b^^c");
        EXPECT_EQ(Por::Util::EscapeTraitPathStep(u"plain"), u"plain");
        EXPECT_EQ(Por::Util::AppendPropertyToTraitPath(u"", "Name"), u".Name");
        EXPECT_EQ(Por::Util::AppendPropertyToTraitPath(u".p", "a.b^"), u".p.a..b^^");
        EXPECT_EQ(Por::Util::AppendPropertyToTraitPath(u".p", Por::PropertyName(u"\u00e9")), u".p.\u00e9");
        EXPECT_EQ(Por::Util::AppendPropertyToTraitPath(u".p", Por::PropertyName()), u".p.");
    }

    TEST(TraitPathsTest, SplitLastStep)
    {
        struct Row
        {
            const char16_t* path;
            const char* name;
            const char16_t* rest;
            int flag; // -1: left alone
        };
        const Row rows[] = {
            {u".a.b", "b", u".a", 0},
            {u".a^t", "t", u".a", 1},
            {u"a", "a", u"", -1},
            {u"a..b", "a.b", u"", -1},
            {u".a..b", "a.b", u"", 0},
            {u".p^^q", "p^q", u"", 0},
            {u"x.0^t.b", "b", u"x.0^t", 0},
            {u"^", "", u"^", -1},
            {u".", "", u".", -1},
            {u"", "", u"", -1},
        };
        for (const Row& row : rows)
        {
            // Two runs from opposite presets tell whether the flag was written.
            Common::WString path(row.path);
            bool fromTrue = true;
            const Por::PropertyName name = Por::Util::SplitLastTraitPathStep(path, &fromTrue);
            Common::WString again(row.path);
            bool fromFalse = false;
            const Por::PropertyName sameName = Por::Util::SplitLastTraitPathStep(again, &fromFalse);
            EXPECT_STREQ(name.GetText(), row.name) << Narrow(row.path);
            EXPECT_EQ(path, row.rest) << Narrow(row.path);
            if (row.flag < 0)
                EXPECT_TRUE(fromTrue && !fromFalse) << Narrow(row.path);
            else
                EXPECT_TRUE(fromTrue == fromFalse && fromTrue == (row.flag == 1)) << Narrow(row.path);
            EXPECT_EQ(sameName, name);
        }
        Common::WString path(u".a.b");
        EXPECT_STREQ(Por::Util::SplitLastTraitPathStep(path).GetText(), "b");
    }

    // Element 1 of "list" carries "T" only inside its trait X; "p" and
    // "p.q" both carry it, and so does the root, which is never reported.
    UnitPtr EnumerationFixture()
    {
        return With(
            With(Comp(Prop("p", With(Comp(Prop("q", With(Val(1U), "T", Nil()))), "T", Nil())),
                     Prop("list",
                         Arr(Val(2U),
                             With(Comp(Prop("k.e^y", With(Val(3U), "T", Nil()))), "X", With(Val(4U), "T", Nil())))),
                     Prop("plain", Val(5U))),
                "T", Nil()),
            "M", With(Nil(), "T", Nil()));
    }

    TEST(TraitPathsTest, EnumeratedPathsLeadBackToTheirUnits)
    {
        const UnitPtr root = EnumerationFixture();
        const std::vector<Common::WString> withoutTraits = {u".list.1.k..e^^y", u".p", u".p.q"};
        const std::vector<Common::WString> withTraits = {u".list.1.k..e^^y", u".list.1^X", u".p", u".p.q", u"^M"};
        const Por::View::Unit& view = *root;
        for (bool includeTraits : {false, true})
        {
            std::vector<Common::WString> paths;
            Por::Util::CollectTraitPaths(*root, "T", paths, includeTraits);
            EXPECT_EQ(paths, includeTraits ? withTraits : withoutTraits);
            for (const Common::WString& path : paths)
            {
                const Por::View::Unit* unit = Por::Util::FindUnitByTraitPath(path, view);
                ASSERT_NE(unit, nullptr) << Narrow(path);
                EXPECT_TRUE(Por::Util::HasTrait(*unit, "T")) << Narrow(path);
            }
        }
    }

    TEST(TraitPathsTest, CollectingAppendsAndConsumersStop)
    {
        const UnitPtr root = EnumerationFixture();
        std::vector<Common::WString> paths = {u"kept"};
        Por::Util::CollectTraitPaths(*root, "X", paths, false);
        Por::Util::CollectTraitPaths(*root, "X", paths, true);
        EXPECT_EQ(paths, (std::vector<Common::WString>{u"kept", u".list.1", u".list.1"}));

        paths.clear();
        Por::Util::CollectTraitPaths(*With(Val(1U), "T", Nil()), "T", paths, true);
        EXPECT_TRUE(paths.empty());

        struct FirstOnly : Por::Util::PathConsumer
        {
            std::vector<Common::WString> seen;
            bool Consume(const Common::WString& path) override { return seen.push_back(path), true; }
        } consumer;
        Por::Util::EnumerateTraitPaths(*root, "T", consumer, true);
        EXPECT_EQ(consumer.seen, std::vector<Common::WString>{u".list.1.k..e^^y"});
    }

    TEST(TraitPathsTest, EnumerationRefusesUnitsNestedTooDeeply)
    {
        UnitPtr deep = InArrays(With(Nil(), "T", Nil()), Por::kMaxUnitNesting);
        std::vector<Common::WString> paths;
        Por::Util::CollectTraitPaths(*deep, "T", paths, false);
        ASSERT_EQ(paths.size(), 1U);
        EXPECT_NE(Por::Util::FindUnitByTraitPath(paths[0], *deep), nullptr);

        UnitPtr tooDeep = Arr(deep);
        paths.clear();
        try
        {
            Por::Util::CollectTraitPaths(*tooDeep, "T", paths, false);
            ADD_FAILURE() << "no error";
        }
        catch (const Por::ModuleError& error)
        {
            EXPECT_EQ(error.GetCode(), Por::kOutOfRangeCode);
        }
        EXPECT_TRUE(paths.empty());
    }
}
