/*
 * Checks how OverlayUnits merges a second unit into a copy of the first. Composites merge by
 * property name, arrays by index, and traits of both sides are kept. The inputs are printed again
 * after several calls to show that they are left unchanged, and the cases that give null or throw
 * are covered too.
 */
#include "por/UnitOverlay.h"

#include "por/ModuleError.h"
#include "por/ops/UnitEquality.h"
#include "PrintedUnits.h"
#include "UnitSamples.h"

#include <gtest/gtest.h>

namespace
{
    using namespace Samples;

    TEST(UnitOverlayTest, OneSideGivesACopy)
    {
        EXPECT_EQ(Por::OverlayUnits(nullptr, nullptr, Factory()).get(), nullptr);
        const UnitPtr unit = With(Comp(Prop("a", Arr(Val(1U)))), "T", Nil());
        // Either side may be the missing one. The result must equal the unit given but be a new
        // object.
        for (bool firstOnly : {true, false})
        {
            const UnitPtr copy = firstOnly ? Por::OverlayUnits(unit.get(), nullptr, Factory())
                                           : Por::OverlayUnits(nullptr, unit.get(), Factory());
            ASSERT_NE(copy.get(), nullptr);
            EXPECT_NE(copy.get(), unit.get());
            EXPECT_TRUE(Por::Util::UnitsEqual(*copy, *unit));
        }
    }

    TEST(UnitOverlayTest, SecondIsLaidOverACopyOfTheFirst)
    {
        const UnitPtr first = With(Comp(Prop("a", Val(1U)), Prop("list", Arr(Val(1U), Val(2U), Val(3U))),
                                       Prop("keep", Str(u"x")), Prop("nested", Comp(Prop("p", Val(1U))))),
            "T", Val(1U));
        // Each property tests one rule: "a" takes the new value and its trait, the shorter list
        // replaces only indexes 0 and 1 and keeps the 3, and "nested" ends up with both p and q.
        const UnitPtr second = With(Comp(Prop("a", With(Val(2U), "M", Nil())), Prop("list", Arr(Val(7U), Val(8U))),
                                        Prop("new", Str(u"y")), Prop("nested", Comp(Prop("q", Val(2U))))),
            "T", Val(2U));
        const std::string firstBefore = Printed(*first);
        const UnitPtr result = Por::OverlayUnits(first.get(), second.get(), Factory());
        // Both T traits appear, since traits are added rather than replaced by name.
        EXPECT_EQ(Printed(*result),
            " Root (Composite)\n"
            "   [T (m) = 1]\n"
            "   [T (m) = 2]\n"
            "   a (m) = 2\n"
            "     [M (NIL)]\n"
            "   keep (Common::String) = x\n"
            "   list (Array)\n"
            "     0 (m) = 7\n"
            "     1 (m) = 8\n"
            "     2 (m) = 3\n"
            "   nested (Composite)\n"
            "     p (m) = 1\n"
            "     q (m) = 2\n"
            "   new (Common::String) = y\n");
        EXPECT_EQ(Printed(*first), firstBefore);

        // At the root a scalar keeps its own value, even under a string, and only gathers the
        // traits of the second unit.
        const UnitPtr scalar = With(Val(1U), "A", Nil());
        EXPECT_EQ(Printed(*Por::OverlayUnits(scalar.get(), With(Str(u"other"), "B", Nil()).get(), Factory())),
            " Root (m) = 1\n   [A (NIL)]\n   [B (NIL)]\n");
    }

    // An array as the first root gives null, whether the second is an array or a composite. Arrays
    // merge only below the root.
    TEST(UnitOverlayTest, ArrayFirstGivesNothing)
    {
        const UnitPtr array = Arr(Val(1U));
        EXPECT_EQ(Por::OverlayUnits(array.get(), Arr(Val(2U)).get(), Factory()).get(), nullptr);
        EXPECT_EQ(Por::OverlayUnits(array.get(), Comp().get(), Factory()).get(), nullptr);
        EXPECT_EQ(Printed(*array), " Root (Array)\n   0 (m) = 1\n");
    }

    // 1U and 1 are the same number but of different kinds, unsigned and signed, which is enough
    // for the error.
    TEST(UnitOverlayTest, ValueOfAnotherKindOverAScalarIsRefused)
    {
        const UnitPtr first = Comp(Prop("a", Val(1U)));
        try
        {
            Por::OverlayUnits(first.get(), Comp(Prop("a", Val(1))).get(), Factory());
            ADD_FAILURE() << "no error";
        }
        catch (const Por::ModuleError& error)
        {
            EXPECT_EQ(error.GetCode(), 0xFA0011U);
        }
        // The throw must leave the first unit as it was.
        EXPECT_EQ(Printed(*first), " Root (Composite)\n   a (m) = 1\n");
    }
}
