#include "por/TraitPathRewriting.h"

#include "common/Text.h"
#include "por/ModuleError.h"
#include "por/TraitPaths.h"
#include "por/UnitUtilities.h"
#include "por/ops/UnitEquality.h"
#include "PrintedUnits.h"
#include "support/AllocationFailure.h"
#include "UnitSamples.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
    using namespace Samples;

    typedef std::function<UnitPtr(UnitPtr& root)> Rewrite;

    std::string Narrow(const Common::WString& text)
    {
        std::string bytes;
        Common::Utf16ToUtf8(bytes, text.c_str(), static_cast<std::uint32_t>(text.size()));
        return bytes;
    }

    // Runs the rewrite; on a throw checks that the root is back as it was
    // and returns the code.
    std::uint32_t FailureCode(UnitPtr& root, const Rewrite& rewrite)
    {
        const std::string before = root.get() ? Printed(*root) : "";
        const Por::Construction::Unit* const object = root.get();
        try
        {
            rewrite(root);
        }
        catch (const Common::Error& error)
        {
            EXPECT_EQ(root.get(), object);
            if (root.get())
            {
                EXPECT_EQ(Printed(*root), before);
            }
            return error.GetCode();
        }
        ADD_FAILURE() << "no error";
        return 0;
    }

    // Fails the allocations of the rewrite one after another: every failure
    // must leave the root as it was, and the rewrite finally succeeds with
    // the expected result.
    void ExpectStrongGuarantee(UnitPtr (*fixture)(), const Rewrite& rewrite, const std::string& expected)
    {
        std::size_t failures = 0;
        for (std::size_t skip = 0;; ++skip)
        {
            UnitPtr root = fixture();
            const std::string before = Printed(*root);
            const Por::Construction::Unit* const object = root.get();
            UnitPtr result;
            bool failed = false;
            {
                TestSupport::AllocationFailureInjector injector(skip);
                try
                {
                    result = rewrite(root);
                }
                catch (...)
                {
                    failed = true;
                }
            }
            if (!failed)
            {
                EXPECT_EQ(root.get(), nullptr);
                EXPECT_EQ(Printed(*result), expected);
                break;
            }
            ++failures;
            ASSERT_EQ(root.get(), object) << "skip " << skip;
            ASSERT_EQ(Printed(*root), before) << "skip " << skip;
            ASSERT_LT(skip, 2000U) << "the rewrite never succeeds";
        }
        EXPECT_GT(failures, 5U);
    }

    UnitPtr TraitedFixture()
    {
        return With(
            Comp(Prop("a", With(With(Comp(Prop("in", Val(5U))), "t", Val(1U)), "t", Val(2U))), Prop("b", Val(3U))), "r",
            Val(4U));
    }

    TEST(ReplaceUnitAtTraitPathTest, PropertyStepChangesTheRootInPlace)
    {
        UnitPtr root = TraitedFixture();
        Por::Construction::Unit* const object = root.get();
        const UnitPtr result = Por::Util::ReplaceUnitAtTraitPath(u".b", root, *Val(3U), *Str(u"new"), Factory());
        EXPECT_EQ(result.get(), object);
        EXPECT_EQ(root.get(), nullptr);
        EXPECT_EQ(Printed(*Por::Util::FindUnitByTraitPath(u"b", static_cast<const Por::View::Unit&>(*result))),
            " Root (Common::String) = new\n");

        UnitPtr added = Comp();
        const UnitPtr withNew = Por::Util::ReplaceUnitAtTraitPath(u"c", added, *Nil(), *Val(1U), Factory());
        EXPECT_EQ(Printed(*withNew), " Root (Composite)\n   c (m) = 1\n");
    }

    TEST(ReplaceUnitAtTraitPathTest, TraitStepRebuildsUpToAProperty)
    {
        UnitPtr root = TraitedFixture();
        Por::Construction::Unit* const object = root.get();
        const UnitPtr result = Por::Util::ReplaceUnitAtTraitPath(u".a^t", root, *Val(2U), *Val(9U), Factory());
        EXPECT_EQ(result.get(), object);
        EXPECT_EQ(Printed(*result),
            " Root (Composite)\n"
            "   [r (m) = 4]\n"
            "   a (Composite)\n"
            "     [t (m) = 1]\n"
            "     [t (m) = 9]\n"
            "     in (m) = 5\n"
            "   b (m) = 3\n");
    }

    TEST(ReplaceUnitAtTraitPathTest, RootTraitStepRebuildsTheRoot)
    {
        UnitPtr root = TraitedFixture();
        Por::Construction::Unit* const object = root.get();
        const UnitPtr result = Por::Util::ReplaceUnitAtTraitPath(u"^r", root, *Val(4U), *Str(u"R"), Factory());
        EXPECT_NE(result.get(), object);
        EXPECT_EQ(root.get(), nullptr);
        EXPECT_EQ(Printed(*Por::Util::FindUnitByTraitPath(u"^r", static_cast<const Por::View::Unit&>(*result))),
            " Root (Common::String) = R\n");
        EXPECT_TRUE(Por::Util::ContainsProperty(*result, "a"));

        UnitPtr whole = TraitedFixture();
        const UnitPtr replaced = Por::Util::ReplaceUnitAtTraitPath(u"", whole, *Nil(), *Val(1U), Factory());
        EXPECT_EQ(Printed(*replaced), " Root (m) = 1\n");
        EXPECT_EQ(whole.get(), nullptr);
    }

    UnitPtr RangeFixture()
    {
        return With(Comp(Prop("d", With(Val(0LL), "Between", Comp(Prop("From", Val(1LL)), Prop("To", Val(2LL)))))), "M",
            Comp(Prop("x", Arr(Val(1U)))));
    }

    TEST(ReplaceUnitAtTraitPathTest, UnitsInsideTraitValuesAreRebuilt)
    {
        UnitPtr root = RangeFixture();
        Por::Construction::Unit* const object = root.get();
        const UnitPtr result =
            Por::Util::ReplaceUnitAtTraitPath(u".d^Between.From", root, *Val(1LL), *Val(100LL), Factory());
        EXPECT_EQ(result.get(), object);
        EXPECT_EQ(Printed(*result),
            " Root (Composite)\n"
            "   [M (Composite)     x (Array)       0 (m) = 1   ]\n"
            "   d (x) = 0\n"
            "     [Between (Composite)       From (x) = 100       To (x) = 2     ]\n");

        ExpectStrongGuarantee(
            &RangeFixture,
            [](UnitPtr& r) {
                return Por::Util::ReplaceUnitAtTraitPath(u"^M.x", r, *Arr(Val(1U)), *Str(u"new"), Factory());
            },
            " Root (Composite)\n"
            "   [M (Composite)     x (Common::String) = new   ]\n"
            "   d (x) = 0\n"
            "     [Between (Composite)       From (x) = 1       To (x) = 2     ]\n");

        UnitPtr arrayInTrait = RangeFixture();
        EXPECT_EQ(FailureCode(arrayInTrait,
                      [](UnitPtr& r) {
                          return Por::Util::ReplaceUnitAtTraitPath(u"^M.x.0", r, *Val(1U), *Val(2U), Factory());
                      }),
            Por::kTypeMismatchCode);
    }

    TEST(ReplaceUnitAtTraitPathTest, NewValueInsideTheReplacedUnit)
    {
        UnitPtr root = TraitedFixture();
        const Por::View::Unit& inner =
            Por::Util::GetUnitByTraitPath(u".a.in", static_cast<const Por::View::Unit&>(*root));
        UnitPtr result = Por::Util::ReplaceUnitAtTraitPath(u".a", root, *Nil(), inner, Factory());
        EXPECT_EQ(Printed(*result), " Root (Composite)\n   [r (m) = 4]\n   a (m) = 5\n   b (m) = 3\n");

        const Por::View::Unit& trait =
            Por::Util::GetUnitByTraitPath(u"^r", static_cast<const Por::View::Unit&>(*result));
        result = Por::Util::ReplaceUnitAtTraitPath(u"^r", result, trait, trait, Factory());
        EXPECT_EQ(Printed(*result), " Root (Composite)\n   [r (m) = 4]\n   a (m) = 5\n   b (m) = 3\n");

        const Por::View::Unit& b = Por::Util::GetUnitByTraitPath(u"b", static_cast<const Por::View::Unit&>(*result));
        result = Por::Util::ReplaceUnitAtTraitPath(u"", result, *result, b, Factory());
        EXPECT_EQ(Printed(*result), " Root (m) = 3\n");
    }

    TEST(ReplaceUnitAtTraitPathTest, RefusalsLeaveTheRootWithTheCaller)
    {
        UnitPtr array = Arr(Val(1U));
        EXPECT_EQ(FailureCode(array,
                      [](UnitPtr& root) {
                          return Por::Util::ReplaceUnitAtTraitPath(u".0", root, *Val(1U), *Val(2U), Factory());
                      }),
            Por::kTypeMismatchCode);

        const std::pair<const char16_t*, std::uint32_t> missing[] = {
            {u".x.y", 0xFA001B}, {u".a^t.in", 0xFA001C}, {u".a^t^u", 0xFA001C}, {u".a^zz.in", 0xFA001D}};
        for (const auto& row : missing)
        {
            UnitPtr root = TraitedFixture();
            EXPECT_EQ(FailureCode(root,
                          [&row](UnitPtr& r) {
                              return Por::Util::ReplaceUnitAtTraitPath(row.first, r, *Val(1U), *Val(2U), Factory());
                          }),
                row.second)
                << Narrow(row.first);
        }

        UnitPtr scalarParent = TraitedFixture();
        EXPECT_EQ(FailureCode(scalarParent,
                      [](UnitPtr& root) {
                          return Por::Util::ReplaceUnitAtTraitPath(u".b.c", root, *Nil(), *Val(2U), Factory());
                      }),
            Por::kTypeMismatchCode);

        UnitPtr none;
        EXPECT_EQ(FailureCode(none,
                      [](UnitPtr& root) {
                          return Por::Util::ReplaceUnitAtTraitPath(u".a", root, *Nil(), *Val(2U), Factory());
                      }),
            Por::kNullUnitCode);
    }

    TEST(ReplaceUnitAtTraitPathTest, FailuresMidwayLeaveTheRootAsItWas)
    {
        ExpectStrongGuarantee(
            &TraitedFixture,
            [](UnitPtr& root) {
                return Por::Util::ReplaceUnitAtTraitPath(u".a^t", root, *Val(2U), *Comp(Prop("x", Val(9U))), Factory());
            },
            " Root (Composite)\n   [r (m) = 4]\n   a (Composite)\n     [t (m) = 1]\n"
            "     [t (Composite)       x (m) = 9     ]\n     in (m) = 5\n   b (m) = 3\n");
        ExpectStrongGuarantee(
            &TraitedFixture,
            [](UnitPtr& root) { return Por::Util::ReplaceUnitAtTraitPath(u"^r", root, *Val(4U), *Val(8U), Factory()); },
            " Root (Composite)\n   [r (m) = 8]\n   a (Composite)\n     [t (m) = 1]\n     [t (m) = 2]\n"
            "     in (m) = 5\n   b (m) = 3\n");
    }

    TEST(CopyUnitExcludingTraitTest, DropsOnlyTheEqualTraitOfTheUnitItself)
    {
        const UnitPtr unit =
            With(With(With(With(Comp(Prop("p", With(Val(1U), "t", Val(2U)))), "t", Val(1U)), "t", Val(2U)), "t",
                     With(Val(2U), "x", Nil())),
                "u", Val(2U));
        const UnitPtr copy = Por::Util::CopyUnitExcludingTrait(*unit, "t", *Val(2U), Factory());
        EXPECT_EQ(Printed(*copy),
            " Root (Composite)\n"
            "   [t (m) = 1]\n"
            "   [t (m) = 2     [x (NIL)]]\n"
            "   [u (m) = 2]\n"
            "   p (m) = 1\n"
            "     [t (m) = 2]\n");
        EXPECT_TRUE(
            Por::Util::UnitsEqual(*Por::Util::CopyUnitExcludingTrait(*unit, "none", *Val(2U), Factory()), *unit));
    }
}

namespace
{
    using namespace Samples;

    UnitPtr Put(const char16_t* path, UnitPtr root, const Por::View::Unit& value)
    {
        return Por::Util::PutUnitAtTraitPath(path, root, value, Factory());
    }

    UnitPtr NestedFixture() { return Comp(Prop("a", Comp(Prop("c", Val(1U)))), Prop("s", Str(u"text"))); }

    TEST(PutUnitAtTraitPathTest, MakesWhatIsMissingAndLaysTheValueOver)
    {
        const UnitPtr value = With(Str(u"v"), "k", Nil());
        const std::string v = "(Common::String) = v\n";
        struct Row
        {
            const char16_t* path;
            UnitPtr (*root)();
            std::string expected;
        };
        const Row rows[] = {
            {u".a.b", [] { return Comp(); }, " Root (Composite)\n   a (Composite)\n     b " + v + "       [k (NIL)]\n"},
            {u".a.b", &NestedFixture,
                " Root (Composite)\n   a (Composite)\n     b " + v +
                    "       [k (NIL)]\n     c (m) = 1\n"
                    "   s (Common::String) = text\n"},
            {u"a.0", [] { return Comp(); }, " Root (Composite)\n   a (Composite)\n     0 " + v + "       [k (NIL)]\n"},
            {u"s", &NestedFixture,
                " Root (Composite)\n   a (Composite)\n     c (m) = 1\n   s " + v + "     [k (NIL)]\n"},
            {u"^t.b", [] { return With(Comp(), "t", Nil()); },
                " Root (Composite)\n   [t (NIL)]\n   [t (Composite)     b " + v.substr(0, v.size() - 1) +
                    "       [k (NIL)]   ]\n"},
            {u"^t", [] { return With(Comp(), "t", Nil()); },
                " Root (Composite)\n   [t (NIL)]\n   [t " + v.substr(0, v.size() - 1) + "     [k (NIL)]]\n"},
        };
        for (const Row& row : rows)
            EXPECT_EQ(Printed(*Put(row.path, row.root(), *value)), row.expected) << Narrow(row.path);

        const UnitPtr over = Comp(Prop("a", Val(5U)), Prop("c", Val(3U)));
        EXPECT_EQ(Printed(*Put(u"", Comp(Prop("a", Val(1U)), Prop("b", Val(2U))), *over)),
            " Root (Composite)\n   a (m) = 5\n   b (m) = 2\n   c (m) = 3\n");
    }

    TEST(PutUnitAtTraitPathTest, EmptyRootBuildsANewUnit)
    {
        const UnitPtr value = Comp(Prop("x", Val(1U)));
        EXPECT_EQ(Printed(*Put(u".a.b", UnitPtr(), *value)),
            " Root (Composite)\n   a (Composite)\n     b (Composite)\n       x (m) = 1\n");
        const UnitPtr copy = Put(u"", UnitPtr(), *value);
        EXPECT_TRUE(Por::Util::UnitsEqual(*copy, *value));
        EXPECT_NE(copy.get(), value.get());
    }

    TEST(PutUnitAtTraitPathTest, ValueInsideTheRoot)
    {
        UnitPtr root = NestedFixture();
        const Por::View::Unit& text = Por::Util::GetUnitByTraitPath(u"s", static_cast<const Por::View::Unit&>(*root));
        const UnitPtr result = Por::Util::PutUnitAtTraitPath(u".a.c2", root, text, Factory());
        EXPECT_EQ(Printed(*result),
            " Root (Composite)\n   a (Composite)\n     c (m) = 1\n"
            "     c2 (Common::String) = text\n   s (Common::String) = text\n");
    }

    TEST(PutUnitAtTraitPathTest, RefusalsLeaveTheRootWithTheCaller)
    {
        struct Row
        {
            const char16_t* path;
            UnitPtr (*root)();
            std::uint32_t code;
        };
        const Row rows[] = {
            {u".a.c", &NestedFixture, 0xFA0011},
            {u".a.b^t", &NestedFixture, Por::kNullUnitCode},
            {u".s.x", &NestedFixture, 0xFA0011},
            {u".0", [] { return Arr(Val(1U)); }, Por::kTypeMismatchCode},
            {u"", [] { return Arr(); }, Por::kTypeMismatchCode},
            {u".a.b", [] { return Comp(Prop("a", Arr(Val(1U)))); }, Por::kTypeMismatchCode},
        };
        const UnitPtr value = Val(-1);
        for (const Row& row : rows)
        {
            UnitPtr root = row.root();
            EXPECT_EQ(FailureCode(root,
                          [&](UnitPtr& r) { return Por::Util::PutUnitAtTraitPath(row.path, r, *value, Factory()); }),
                row.code)
                << Narrow(row.path);
        }
    }

    TEST(PutUnitAtTraitPathTest, FailuresMidwayLeaveTheRootAsItWas)
    {
        ExpectStrongGuarantee(
            &NestedFixture,
            [](UnitPtr& root) { return Por::Util::PutUnitAtTraitPath(u".a^t.b", root, *Arr(Val(1U)), Factory()); },
            " Root (Composite)\n   a (Composite)\n     [t (Composite)       b (Array)         0 (m) = 1     ]\n"
            "     c (m) = 1\n   s (Common::String) = text\n");
    }

    TEST(CopyWithReplacedTraitTest, ReplacesTheTraitEverywhere)
    {
        const UnitPtr unit = With(With(Comp(Prop("p", With(Arr(With(Val(1U), "Old", Val(2U))), "Old", Val(3U)))), "Old",
                                      With(Val(4U), "Old", Val(5U))),
            "Other", With(Val(6U), "Old", Val(9U)));
        const UnitPtr replacement = With(Nil(), "Old", Val(7U));
        const UnitPtr copy = Por::Util::CopyWithReplacedTrait(*unit, "Old", "New", *replacement, Factory());
        EXPECT_EQ(Printed(*copy),
            " Root (Composite)\n"
            "   [New (NIL)     [Old (m) = 7]]\n"
            "   [Other (m) = 6     [New (NIL)       [Old (m) = 7]]]\n"
            "   p (Array)\n"
            "     [New (NIL)       [Old (m) = 7]]\n"
            "     0 (m) = 1\n"
            "       [New (NIL)         [Old (m) = 7]]\n");

        const UnitPtr same = Por::Util::CopyWithReplacedTrait(*unit, "Missing", "New", *replacement, Factory());
        EXPECT_TRUE(Por::Util::UnitsEqual(*same, *unit));

        const UnitPtr renamedToItself = Por::Util::CopyWithReplacedTrait(*unit, "Other", "Other", *Val(8U), Factory());
        EXPECT_NE(Printed(*renamedToItself).find("   [Other (m) = 8]\n"), std::string::npos);
        EXPECT_EQ(Printed(*renamedToItself).find("Other (m) = 6"), std::string::npos);
    }
}
