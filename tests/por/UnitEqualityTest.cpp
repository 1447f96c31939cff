/*
 * Checks the two comparisons, UnitsEqual and ValuesEqual, mainly through a table of unit pairs
 * with the answer expected from each. The pairs are compared in both orders and again through
 * ForwardingUnit, so the answer may depend neither on the order of the operands nor on the class
 * that implements them. Separate tests cover what the table cannot express: a unit compared with
 * itself, trait lists with repeats, and arrays that deliver no elements.
 */
#include "UnitDoubles.h"
#include "UnitSamples.h"

#include "por/UnitCopy.h"
#include "por/ops/UnitEquality.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Samples;
using Por::Util::UnitsEqual;
using Por::Util::ValuesEqual;

namespace
{
    // Compares unequal to itself, which lets the tests tell a comparison of values from a check
    // for the same object.
    const double kNan = std::numeric_limits<double>::quiet_NaN();

    // Fixes the stored type as 32-bit unsigned. A bare literal would make a signed unit, and units
    // of different integer types are not equal.
    UnitPtr U32(std::uint32_t value) { return Val(value); }

    // The remaining bytes are zero, so guids made with (1, 2) and (1, 3) differ in their very last
    // byte and expose a comparison that ends early.
    Por::Guid MakeGuid(std::uint32_t data1, std::uint8_t last)
    {
        Por::Guid guid = {};
        guid.Data1 = data1;
        guid.Data4[7] = last;
        return guid;
    }

    struct Pair
    {
        const char* name;
        UnitPtr left;
        UnitPtr right;
        bool unitsEqual;
        // The answer when the traits of the two top units are left out. Traits further down still
        // count: [1 with X] and [1] are unequal in both columns, while 1 with X and plain 1 differ
        // only in unitsEqual.
        bool valuesEqual;
    };
}

TEST(UnitEqualityTest, PairsOfUnits)
{
    // The rules fixed here: the integer type is part of the value, so -1 and 255 in eight bits
    // differ despite equal bits; errors compare by code and not by text; arrays compare in order;
    // composites and traits compare in any order.
    Pair pairs[] = {
        {"nil", Nil(), Nil(), true, true},
        {"nil against false", Nil(), Val(false), false, false},
        {"bools", Val(true), Val(true), true, true},
        {"u32 5 against u64 5", U32(5), Val<unsigned long long>(5), false, false},
        {"s8 -1 against u8 255", Val<signed char>(-1), Val<unsigned char>(255), false, false},
        {"s32", Val<std::int32_t>(-7), Val<std::int32_t>(-7), true, true},
        {"0.0 against -0.0", Val(0.0), Val(-0.0), true, true},
        {"NaN against NaN", Val(kNan), Val(kNan), false, false},
        {"bytes", Val(Por::ByteVector{1, 2}), Val(Por::ByteVector{1, 2}), true, true},
        {"bytes prefix", Val(Por::ByteVector{1, 2}), Val(Por::ByteVector{1, 2, 0}), false, false},
        {"guids", Val(MakeGuid(1, 2)), Val(MakeGuid(1, 2)), true, true},
        {"guids last byte", Val(MakeGuid(1, 2)), Val(MakeGuid(1, 3)), false, false},
        {"strings differ in case", Str(u"Name"), Str(u"name"), false, false},
        {"errors by code alone", Err(5, "one text"), Err(5, "another"), true, true},
        {"errors of other codes", Err(5), Err(6), false, false},
        {"empty error against error", Err(0), Err(1), false, false},
        {"empty arrays", Arr(), Arr(), true, true},
        {"empty array against [nil]", Arr(), Arr(Nil()), false, false},
        {"[1, 2] against [2, 1]", Arr(U32(1), U32(2)), Arr(U32(2), U32(1)), false, false},
        {"[1, 2] against [1, 2]", Arr(U32(1), U32(2)), Arr(U32(1), U32(2)), true, true},
        {"{a} against {a, b}", Comp(Prop("a", U32(1))), Comp(Prop("a", U32(1)), Prop("b", U32(1))), false, false},
        {"composites", Comp(Prop("a", U32(1)), Prop("b", Nil())), Comp(Prop("b", Nil()), Prop("a", U32(1))), true,
            true},
        {"composite property values", Comp(Prop("a", U32(1))), Comp(Prop("a", U32(2))), false, false},
        {"trait against none", With(U32(1), "X", U32(1)), U32(1), false, true},
        {"same traits", With(With(U32(1), "X", U32(1)), "X", U32(2)), With(With(U32(1), "X", U32(2)), "X", U32(1)),
            true, true},
        {"X=1, X=2 against X=1", With(With(U32(1), "X", U32(1)), "X", U32(2)), With(U32(1), "X", U32(1)), false, true},
        {"trait of another name", With(Nil(), "X", U32(1)), With(Nil(), "Y", U32(1)), false, true},
        {"trait values compared with their traits", With(Nil(), "X", With(U32(1), "Inner", Nil())),
            With(Nil(), "X", U32(1)), false, true},
        {"traits of nested units count", Arr(With(U32(1), "X", Nil())), Arr(U32(1)), false, false},
        {"traits of properties count", Comp(Prop("a", With(U32(1), "X", Nil()))), Comp(Prop("a", U32(1))), false,
            false},
    };
    for (const Pair& pair : pairs)
    {
        SCOPED_TRACE(pair.name);
        EXPECT_EQ(UnitsEqual(*pair.left, *pair.right), pair.unitsEqual);
        // The swapped call catches a one-sided check. Testing only that the left properties occur
        // on the right would accept {a} against {a, b}, but not the reverse.
        EXPECT_EQ(UnitsEqual(*pair.right, *pair.left), pair.unitsEqual);
        EXPECT_EQ(ValuesEqual(*pair.left, *pair.right), pair.valuesEqual);
        EXPECT_EQ(ValuesEqual(*pair.right, *pair.left), pair.valuesEqual);
        // The same answers for units of another implementation, alone or
        // beside in-memory ones.
        const Doubles::ForwardingUnit left(*pair.left);
        const Doubles::ForwardingUnit right(*pair.right);
        EXPECT_EQ(UnitsEqual(left, right), pair.unitsEqual);
        // Mixed pairs matter because a comparison may treat two in-memory units differently from a
        // pair with a foreign one.
        EXPECT_EQ(UnitsEqual(left, *pair.right), pair.unitsEqual);
        EXPECT_EQ(UnitsEqual(*pair.left, right), pair.unitsEqual);
        EXPECT_EQ(ValuesEqual(left, right), pair.valuesEqual);
        EXPECT_EQ(ValuesEqual(*pair.right, left), pair.valuesEqual);
    }
}

TEST(UnitEqualityTest, NanEqualsOnlyTheSameObject)
{
    UnitPtr nan(Val(kNan));
    UnitPtr copy(Por::Util::CopyUnit(*nan, Factory()));
    // UnitsEqual accepts a unit compared with itself even though its value is unequal to itself.
    // ValuesEqual makes no such exception, as the last check shows.
    EXPECT_TRUE(UnitsEqual(*nan, *nan));
    EXPECT_FALSE(UnitsEqual(*nan, *copy));
    EXPECT_FALSE(ValuesEqual(*nan, *nan));
}

TEST(UnitEqualityTest, TraitSetsCompareAsSets)
{
    UnitPtr value(U32(1));
    UnitPtr one(U32(1));
    UnitPtr two(U32(2));
    // The doubles below hold raw pointers to these traits. Locals are destroyed in reverse order,
    // so declaring the owners first keeps the traits alive long enough.
    std::auto_ptr<Por::View::Trait> x1(Factory().CreateTrait("X", U32(1)));
    std::auto_ptr<Por::View::Trait> x1again(Factory().CreateTrait("X", U32(1)));
    std::auto_ptr<Por::View::Trait> x2(Factory().CreateTrait("X", U32(2)));
    const Doubles::ListedTraitsUnit twice(*value, {x1.get(), x1again.get()});
    const Doubles::ListedTraitsUnit once(*value, {x1.get()});
    const Doubles::ListedTraitsUnit bothReversed(*value, {x2.get(), x1.get()});
    UnitPtr both(With(With(U32(1), "X", U32(1)), "X", U32(2)));
    // The repeat adds nothing: {X=1, X=1} is the same set as {X=1}. Comparing the number of traits
    // would give the wrong answer here.
    EXPECT_TRUE(UnitsEqual(twice, once));
    EXPECT_TRUE(UnitsEqual(bothReversed, *both));
    EXPECT_FALSE(UnitsEqual(once, *both));
    // Inclusion runs one way: {X=1} lies within {X=1, X=2}, but not the other way round.
    EXPECT_TRUE(Por::Util::TraitsIncluded(once, *both));
    EXPECT_FALSE(Por::Util::TraitsIncluded(*both, once));
}

TEST(UnitEqualityTest, ArrayDeliveringNoElementEqualsNothing)
{
    const Doubles::SilentArrayUnit silent(2);
    const Doubles::SilentArrayUnit otherSilent(2);
    // Two nils match the claimed size of 2, so only the missing delivery sets the arrays apart. An
    // element that never arrives must not pass for nil or for equal.
    UnitPtr real(Arr(Nil(), Nil()));
    EXPECT_FALSE(UnitsEqual(silent, *real));
    EXPECT_FALSE(UnitsEqual(*real, silent));
    EXPECT_FALSE(UnitsEqual(silent, otherSilent));
    EXPECT_TRUE(UnitsEqual(silent, silent));
    // With size 0 there is no element to miss, so the silent array equals an ordinary empty one.
    EXPECT_TRUE(UnitsEqual(Doubles::SilentArrayUnit(0), *Arr()));
}
