#include "por/ArrayAccess.h"

#include "por/ModuleError.h"
#include "PrintedUnits.h"
#include "UnitSamples.h"

#include <gtest/gtest.h>

namespace
{
    using namespace Samples;

    TEST(ArrayAccessTest, ElementsAndSize)
    {
        UnitPtr array = Arr(Val(1U), Str(u"x"));
        EXPECT_EQ(Por::GetArraySize(*array), 2U);
        EXPECT_EQ(Por::GetArraySize(*Str(u"x")), 0U);
        EXPECT_EQ(Por::GetArraySize(*Arr()), 0U);
        EXPECT_EQ(&Por::GetArrayValue(*array), &ArrayOf(*array));
        EXPECT_EQ(&Por::GetArrayValue(static_cast<const Por::View::Unit&>(*array)),
            static_cast<const Por::View::ArrayValue*>(&ArrayOf(*array)));

        Por::Construction::Unit* second = Por::GetArrayElement(*array, 1);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(Por::Util::GetUnitValue<Common::WString>(*second), u"x");
        EXPECT_EQ(Por::GetArrayElement(static_cast<const Por::View::Unit&>(*array), 1), second);
        EXPECT_EQ(Por::GetArrayElement(*Comp(Prop("0", Nil())), 0), nullptr);
        try
        {
            Por::GetArrayElement(*array, 2);
            ADD_FAILURE() << "no error";
        }
        catch (const Por::ModuleError& error)
        {
            EXPECT_EQ(error.GetCode(), Por::kOutOfRangeCode);
        }
    }

    TEST(ArrayAccessTest, ArrayValueOfAnotherKindIsAMismatch)
    {
        UnitPtr composite = Comp();
        try
        {
            Por::GetArrayValue(*composite);
            ADD_FAILURE() << "no error";
        }
        catch (const Por::ModuleError& error)
        {
            EXPECT_EQ(error.GetCode(), Por::kTypeMismatchCode);
            EXPECT_NE(error.GetMessage().find(u"'array', actual object type is 'composite'"), Common::WString::npos);
        }
    }

    TEST(ArrayAccessTest, MembershipByUnitOrByValue)
    {
        const UnitPtr array = Arr(Val(1U), With(Val(2U), "T", Nil()));
        const struct
        {
            UnitPtr unit;
            bool asUnit;
            bool asValue;
        } cases[] = {
            {Val(1U), true, true},
            {With(Val(2U), "T", Nil()), true, true},
            {Val(2U), false, true},
            {With(Val(1U), "T", Nil()), false, true},
            {Val(1), false, false},
            {Val(3U), false, false},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(Por::ArrayContainsUnit(*array, *c.unit), c.asUnit) << Printed(*c.unit);
            EXPECT_EQ(Por::ArrayContainsValue(*array, *c.unit), c.asValue) << Printed(*c.unit);
        }
        EXPECT_FALSE(Por::ArrayContainsUnit(*Val(1U), *Val(1U)));
        EXPECT_FALSE(Por::ArrayContainsValue(*Comp(Prop("a", Val(1U))), *Val(1U)));
    }

    TEST(ArrayAccessTest, AppendTakesTheElementAndDropsItOnAnotherKind)
    {
        UnitPtr array = Arr(Val(1U));
        UnitPtr element = Val(2U);
        Por::AppendArrayElement(*array, element);
        EXPECT_EQ(element.get(), nullptr);
        EXPECT_EQ(Printed(*array), " Root (Array)\n   0 (m) = 1\n   1 (m) = 2\n");

        UnitPtr composite = Comp(Prop("a", Nil()));
        UnitPtr dropped = Val(3U);
        Por::AppendArrayElement(*composite, dropped);
        EXPECT_EQ(dropped.get(), nullptr);
        EXPECT_EQ(Printed(*composite), " Root (Composite)\n   a (NIL)\n");
    }
}
