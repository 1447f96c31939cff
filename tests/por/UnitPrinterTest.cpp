/*
 * Prints small sample trees and compares the text with exact strings, spaces and line breaks
 * included. In the expected layout a unit's traits stand in square brackets ahead of its members,
 * and each level is indented by two more spaces. The last test covers the nesting limit instead,
 * where printing has to throw. A change to the printer's layout has to be matched here character
 * for character.
 */
#include "por/UnitPrinter.h"

#include "por/ModuleError.h"
#include "por/UnitNesting.h"
#include "PrintedUnits.h"
#include "UnitSamples.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    using namespace Samples;

    UnitPtr ErrorWithCause()
    {
        // Codes print in decimal and line tags in hexadecimal: 0xFA000D appears as 16384013 and
        // 0x14B0001 as 21692417, while 0x1234 and 0x99 appear as 1234 and 99.
        Common::Error error(0x1234, 0xFA000D, "outer");
        error.SetSubError(Common::Error(0x99, 0x14B0001));
        return Factory().CreateValue(error);
    }

    UnitPtr NestedArrays(std::uint32_t depth) { return InArrays(Nil(), depth); }

    TEST(UnitPrinterTest, PrintsTraitsBeforeMembers)
    {
        const UnitPtr unit =
            With(Comp(Prop("Count", Val(2U)), Prop("Tags", Arr(Str(u"a"), Str(u"b")))), "Is", Str(u"Item"));
        EXPECT_EQ(Printed(*unit),
            " Root (Composite)\n"
            "   [Is (Common::String) = Item]\n"
            "   Count (m) = 2\n"
            "   Tags (Array)\n"
            "     0 (Common::String) = a\n"
            "     1 (Common::String) = b\n");
    }

    TEST(UnitPrinterTest, PrintsEveryKind)
    {
        const Por::Guid guid = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
        // Some numbers lie where a wrong width or sign would show: 4000000000 does not fit a
        // signed 32-bit integer, and 18446744073709551615 is the largest unsigned 64-bit one. The
        // last name is the single byte 0xE9, which has to come out as U+00E9.
        UnitPtr unit = Comp(Prop("a", Val(true)), Prop("b", Val(static_cast<unsigned char>(65))),
            Prop("c", Val(static_cast<signed char>(-5))), Prop("d", Val(static_cast<unsigned short>(7))),
            Prop("e", Val(static_cast<short>(-7))), Prop("f", Val(4000000000U)), Prop("g", Val(-2)),
            Prop("h", Val(18446744073709551615ULL)), Prop("i", Val(-9LL)), Prop("j", Val(0.1)), Prop("k", Val(1e20)),
            Prop("l", Val(Por::ByteVector{1, 2, 3})), Prop("m", Val(guid)), Prop("n", Str(u"\u0416\U0001F600")),
            Prop("o", ErrorWithCause()), Prop("p", Nil()), Prop("q", Arr()), Prop("r", Comp()),
            Prop("s", Factory().CreateValue(Common::Error())),
            Prop("t", Arr(With(Nil(), "k", Val(static_cast<unsigned char>(1))))), Prop("\xE9", Val(false)));
        // Passing unit empties it, since the auto_ptr hands its object over; the assignment takes
        // it back from the return value.
        unit = With(unit, "Is", Str(u"Item"));
        unit = With(unit, "M", Comp(Prop("x", Val(1U))));
        // A composite inside a trait loses its line breaks but keeps its indentation, hence the
        // runs of spaces around x in the M line.
        EXPECT_EQ(Printed(*unit),
            " Root (Composite)\n"
            "   [Is (Common::String) = Item]\n"
            "   [M (Composite)     x (m) = 1   ]\n"
            "   a (b) = true\n"
            "   b (h) = 65\n"
            "   c (a) = -5\n"
            "   d (t) = 7\n"
            "   e (s) = -7\n"
            "   f (m) = 4000000000\n"
            "   g (l) = -2\n"
            "   h (y) = 18446744073709551615\n"
            "   i (x) = -9\n"
            "   j (d) = 0.1\n"
            "   k (d) = 1e+20\n"
            "   l (Blob) Size = 3\n"
            "   m (Common::Guid) = 01234567-89AB-CDEF-0123-456789ABCDEF\n"
            "   n (Common::String) = \u0416\U0001F600\n"
            "   o (Common::Error) Code = 16384013 LineTag = 1234 Message = outer\n"
            "     (SubError) Code = 21692417 LineTag = 99\n"
            "   p (NIL)\n"
            "   q (Array)\n"
            "   r (Composite)\n"
            "   s (Common::Error) Code = 0 LineTag = 0\n"
            "   t (Array)\n"
            "     0 (NIL)\n"
            "       [k (h) = 1]\n"
            "   \u00E9 (b) = false\n");
    }

    TEST(UnitPrinterTest, TraitValuesStayOnTheirLine)
    {
        EXPECT_EQ(Printed(*Nil()), " Root (NIL)\n");
        // The inner trait belongs to the value of the outer one, so both brackets have to close on
        // the same line, after the sub-error.
        const UnitPtr unit = With(Val(1U), "E", With(ErrorWithCause(), "Inner", Arr(Val(2U))));
        EXPECT_EQ(Printed(*unit),
            " Root (m) = 1\n"
            "   [E (Common::Error) Code = 16384013 LineTag = 1234 Message = outer"
            "     (SubError) Code = 21692417 LineTag = 99"
            "     [Inner (Array)       0 (m) = 2     ]]\n");
    }

    TEST(UnitPrinterTest, ObscuredValuesAreMaskedAtAnyDepth)
    {
        // Masking a composite also leaves out its members, so user and bob are absent below cred.
        // The kind and the traits of a masked unit still print.
        const UnitPtr unit = Comp(Prop("cred", With(Comp(Prop("user", Str(u"bob"))), "Obscured", Nil())),
            Prop("list", Arr(With(Val(7U), "Obscured", Nil()))), Prop("pw", With(Str(u"secret"), "Obscured", Nil())),
            Prop("token", With(Nil(), "Key", With(Str(u"hidden"), "Obscured", Nil()))));
        EXPECT_EQ(Printed(*unit),
            " Root (Composite)\n"
            "   cred (Composite) = ***\n"
            "     [Obscured (NIL)]\n"
            "   list (Array)\n"
            "     0 (m) = ***\n"
            "       [Obscured (NIL)]\n"
            "   pw (Common::String) = ***\n"
            "     [Obscured (NIL)]\n"
            "   token (NIL)\n"
            "     [Key (Common::String) = ***       [Obscured (NIL)]]\n");
    }

    TEST(UnitPrinterTest, NestingBeyondTheLimitFails)
    {
        // The limit is inclusive: kMaxUnitNesting arrays around a nil still print, and one more
        // array throws.
        EXPECT_NO_THROW(Por::Util::PrintUnit(*NestedArrays(Por::kMaxUnitNesting)));
        const UnitPtr tooDeep = NestedArrays(Por::kMaxUnitNesting + 1);
        try
        {
            Por::Util::PrintUnit(*tooDeep);
            ADD_FAILURE() << "no error";
        }
        catch (const Por::ModuleError& error)
        {
            EXPECT_EQ(error.GetCode(), Por::kOutOfRangeCode);
            EXPECT_EQ(error.GetMessage(), u"POR: The unit is nested too deeply.");
        }

        UnitPtr deepTrait = Nil();
        // With <= the loop runs kMaxUnitNesting + 1 times, which puts the chain one level over the
        // limit without any array: traits count as nesting too.
        for (std::uint32_t i = 0; i <= Por::kMaxUnitNesting; ++i)
            deepTrait = With(Nil(), "t", deepTrait);
        EXPECT_THROW(Por::Util::PrintUnit(*deepTrait), Por::ModuleError);
    }
}
