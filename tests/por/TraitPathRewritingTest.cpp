#include "por/TraitPathRewriting.h"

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
            ASSERT_LT(skip, 2000u) << "the rewrite never succeeds";
        }
        EXPECT_GT(failures, 5u);
    }

    UnitPtr TraitedFixture()
    {
        return With(Comp(Prop("a", With(With(Comp(Prop("in", Val(5u))), "t", Val(1u)), "t", Val(2u))), Prop("b", Val(3u))),
            "r", Val(4u));
    }

    TEST(ReplaceUnitAtTraitPathTest, PropertyStepChangesTheRootInPlace)
    {
        UnitPtr root = TraitedFixture();
        Por::Construction::Unit* const object = root.get();
        const UnitPtr result = Por::Util::ReplaceUnitAtTraitPath(u".b", root, *Val(3u), *Str(u"new"), Factory());
        EXPECT_EQ(result.get(), object);
        EXPECT_EQ(root.get(), nullptr);
        EXPECT_EQ(Printed(*Por::Util::FindUnitByTraitPath(u"b", static_cast<const Por::View::Unit&>(*result))),
            " Root (Common::String) = new\n");

        UnitPtr added = Comp();
        const UnitPtr withNew = Por::Util::ReplaceUnitAtTraitPath(u"c", added, *Nil(), *Val(1u), Factory());
        EXPECT_EQ(Printed(*withNew), " Root (Composite)\n   c (m) = 1\n");
    }

    TEST(ReplaceUnitAtTraitPathTest, TraitStepRebuildsUpToAProperty)
    {
        UnitPtr root = TraitedFixture();
        Por::Construction::Unit* const object = root.get();
        const UnitPtr result = Por::Util::ReplaceUnitAtTraitPath(u".a^t", root, *Val(2u), *Val(9u), Factory());
        EXPECT_EQ(result.get(), object);
        EXPECT_EQ(Printed(*result), " Root (Composite)\n"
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
        const UnitPtr result = Por::Util::ReplaceUnitAtTraitPath(u"^r", root, *Val(4u), *Str(u"R"), Factory());
        EXPECT_NE(result.get(), object);
        EXPECT_EQ(root.get(), nullptr);
        EXPECT_EQ(Printed(*Por::Util::FindUnitByTraitPath(u"^r", static_cast<const Por::View::Unit&>(*result))),
            " Root (Common::String) = R\n");
        EXPECT_TRUE(Por::Util::ContainsProperty(*result, "a"));

        UnitPtr whole = TraitedFixture();
        const UnitPtr replaced = Por::Util::ReplaceUnitAtTraitPath(u"", whole, *Nil(), *Val(1u), Factory());
        EXPECT_EQ(Printed(*replaced), " Root (m) = 1\n");
        EXPECT_EQ(whole.get(), nullptr);
    }

    TEST(ReplaceUnitAtTraitPathTest, NewValueInsideTheReplacedUnit)
    {
        UnitPtr root = TraitedFixture();
        const Por::View::Unit& inner = Por::Util::GetUnitByTraitPath(u".a.in", static_cast<const Por::View::Unit&>(*root));
        UnitPtr result = Por::Util::ReplaceUnitAtTraitPath(u".a", root, *Nil(), inner, Factory());
        EXPECT_EQ(Printed(*result), " Root (Composite)\n   [r (m) = 4]\n   a (m) = 5\n   b (m) = 3\n");

        const Por::View::Unit& trait = Por::Util::GetUnitByTraitPath(u"^r", static_cast<const Por::View::Unit&>(*result));
        result = Por::Util::ReplaceUnitAtTraitPath(u"^r", result, trait, trait, Factory());
        EXPECT_EQ(Printed(*result), " Root (Composite)\n   [r (m) = 4]\n   a (m) = 5\n   b (m) = 3\n");

        const Por::View::Unit& b = Por::Util::GetUnitByTraitPath(u"b", static_cast<const Por::View::Unit&>(*result));
        result = Por::Util::ReplaceUnitAtTraitPath(u"", result, *result, b, Factory());
        EXPECT_EQ(Printed(*result), " Root (m) = 3\n");
    }

    TEST(ReplaceUnitAtTraitPathTest, RefusalsLeaveTheRootWithTheCaller)
    {
        UnitPtr array = Arr(Val(1u));
        EXPECT_EQ(FailureCode(array, [](UnitPtr& root) {
            return Por::Util::ReplaceUnitAtTraitPath(u".0", root, *Val(1u), *Val(2u), Factory());
        }),
            Por::kTypeMismatchCode);

        for (const char16_t* path : {u".x.y", u".a^t.in", u".a^t^u"})
        {
            UnitPtr root = TraitedFixture();
            EXPECT_EQ(FailureCode(root, [path](UnitPtr& r) {
                return Por::Util::ReplaceUnitAtTraitPath(path, r, *Val(1u), *Val(2u), Factory());
            }),
                0xFA001Bu);
        }

        UnitPtr scalarParent = TraitedFixture();
        EXPECT_EQ(FailureCode(scalarParent, [](UnitPtr& root) {
            return Por::Util::ReplaceUnitAtTraitPath(u".b.c", root, *Nil(), *Val(2u), Factory());
        }),
            Por::kTypeMismatchCode);

        UnitPtr none;
        EXPECT_EQ(FailureCode(none, [](UnitPtr& root) {
            return Por::Util::ReplaceUnitAtTraitPath(u".a", root, *Nil(), *Val(2u), Factory());
        }),
            Por::kNullUnitCode);
    }

    TEST(ReplaceUnitAtTraitPathTest, FailuresMidwayLeaveTheRootAsItWas)
    {
        ExpectStrongGuarantee(&TraitedFixture,
            [](UnitPtr& root) {
                return Por::Util::ReplaceUnitAtTraitPath(u".a^t", root, *Val(2u), *Comp(Prop("x", Val(9u))), Factory());
            },
            " Root (Composite)\n   [r (m) = 4]\n   a (Composite)\n     [t (m) = 1]\n"
            "     [t (Composite)       x (m) = 9     ]\n     in (m) = 5\n   b (m) = 3\n");
        ExpectStrongGuarantee(&TraitedFixture,
            [](UnitPtr& root) { return Por::Util::ReplaceUnitAtTraitPath(u"^r", root, *Val(4u), *Val(8u), Factory()); },
            " Root (Composite)\n   [r (m) = 8]\n   a (Composite)\n     [t (m) = 1]\n     [t (m) = 2]\n"
            "     in (m) = 5\n   b (m) = 3\n");
    }

    TEST(CopyUnitExcludingTraitTest, DropsOnlyTheEqualTraitOfTheUnitItself)
    {
        const UnitPtr unit = With(With(With(With(Comp(Prop("p", With(Val(1u), "t", Val(2u)))), "t", Val(1u)), "t",
                                            Val(2u)),
                                       "t", With(Val(2u), "x", Nil())),
            "u", Val(2u));
        const UnitPtr copy = Por::Util::CopyUnitExcludingTrait(*unit, "t", *Val(2u), Factory());
        EXPECT_EQ(Printed(*copy), " Root (Composite)\n"
                                  "   [t (m) = 1]\n"
                                  "   [t (m) = 2     [x (NIL)]]\n"
                                  "   [u (m) = 2]\n"
                                  "   p (m) = 1\n"
                                  "     [t (m) = 2]\n");
        EXPECT_TRUE(Por::Util::UnitsEqual(*Por::Util::CopyUnitExcludingTrait(*unit, "none", *Val(2u), Factory()), *unit));
    }
}
