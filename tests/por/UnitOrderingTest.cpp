/*
 * Pins down the order that CompareUnits gives to units: kind first, then value, then traits, with
 * results of exactly -1, 0 or 1. A table of hand-picked pairs fixes the rules one at a time, and
 * each pair is also run reversed and through ForwardingUnit wrappers. Further tests cover null
 * units, copies holding NaN and sort keys that read a unit at a path. The last test builds random
 * units from a few seeds, compares them pairwise into a matrix and checks that matrix for
 * antisymmetry, agreement with UnitsEqual and transitivity.
 */
#include "UnitDoubles.h"
#include "UnitSamples.h"

#include "por/UnitCopy.h"
#include "por/ops/UnitEquality.h"
#include "por/ops/UnitOrdering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

using namespace Samples;
using Por::Util::CompareUnits;

namespace
{
    // NaN is neither less than, greater than nor equal to itself under the built-in operators, so
    // a comparison built on them alone could not give the definite places the tests expect.
    const double kNan = std::numeric_limits<double>::quiet_NaN();

    UnitPtr U32(std::uint32_t value) { return Val(value); }

    // Data4[0] and Data4[7] are bytes 8 and 15 of the guid, after the 4 + 2 + 2 bytes of Data1 to
    // Data3. The six bytes between them stay zero, so they never decide a comparison.
    Por::Guid MakeGuid(
        std::uint32_t data1, std::uint16_t data2, std::uint16_t data3, std::uint8_t byte8, std::uint8_t byte15)
    {
        Por::Guid guid = {};
        guid.Data1 = data1;
        guid.Data2 = data2;
        guid.Data3 = data3;
        guid.Data4[0] = byte8;
        guid.Data4[7] = byte15;
        return guid;
    }

    // One row of the table. The expected result is for left against right and must be -1, 0 or 1,
    // since the loop negates it for the swapped call and tests it against -1 for UnitLess.
    struct Ordered
    {
        const char* name;
        UnitPtr left;
        UnitPtr right;
        int expected;
    };
}

TEST(UnitOrderingTest, PairsOfUnits)
{
    // Many rows set a later rule against an earlier one, so that only the right priority passes.
    // Arrays compare size first, so {9} comes before {1, 1}. Composites do not: {c} comes after
    // {a, c} because c is greater than a at the first name, though it has fewer properties. Names
    // are settled before values, so {a=9, b=9} precedes {a=1, c=1}. Traits go name by name with
    // their values: X=1 precedes Y=0, and {X=1, X=3} precedes {X=2}.
    Ordered pairs[] = {
        {"any u8 before any s8", Val<unsigned char>(255), Val<signed char>(-128), -1},
        {"any s64 before any double", Val(std::numeric_limits<long long>::max()), Val(-1e300), -1},
        {"s8 -1 before 0", Val<signed char>(-1), Val<signed char>(0), -1},
        {"u8 255 after 0", Val<unsigned char>(255), Val<unsigned char>(0), 1},
        {"u32 by value", U32(0xFFFFFFFFU), U32(1), 1},
        {"s32 by sign", Val<std::int32_t>(-1), Val<std::int32_t>(1), -1},
        {"u64 by value", Val<unsigned long long>(1ULL << 63), Val<unsigned long long>(1), 1},
        {"false before true", Val(false), Val(true), -1},
        {"1.0 before 2.0", Val(1.0), Val(2.0), -1},
        {"0.0 and -0.0", Val(0.0), Val(-0.0), 0},
        {"NaN after 1.0", Val(kNan), Val(1.0), 1},
        {"1.0 before NaN", Val(1.0), Val(kNan), -1},
        {"NaN after infinity", Val(kNan), Val(std::numeric_limits<double>::infinity()), 1},
        {"NaN and NaN", Val(kNan), Val(kNan), 0},
        {"empty bytes first", Val(Por::ByteVector()), Val(Por::ByteVector{0}), -1},
        {"bytes prefix first", Val(Por::ByteVector{1, 2}), Val(Por::ByteVector{1, 2, 0}), -1},
        {"bytes by first difference", Val(Por::ByteVector{1, 2, 0}), Val(Por::ByteVector{2}), -1},
        {"bytes unsigned", Val(Por::ByteVector{0x80}), Val(Por::ByteVector{0x7F}), 1},
        {"guid Data1", Val(MakeGuid(1, 9, 9, 0xFF, 0xFF)), Val(MakeGuid(2, 0, 0, 0, 0)), -1},
        {"guid Data2", Val(MakeGuid(1, 2, 9, 0, 0)), Val(MakeGuid(1, 3, 0, 0, 0)), -1},
        {"guid Data3", Val(MakeGuid(1, 2, 4, 0, 0)), Val(MakeGuid(1, 2, 3, 0, 0)), 1},
        {"guid byte 8 first", Val(MakeGuid(1, 2, 3, 1, 0)), Val(MakeGuid(1, 2, 3, 0, 0xFF)), 1},
        {"guid equal", Val(MakeGuid(1, 2, 3, 4, 5)), Val(MakeGuid(1, 2, 3, 4, 5)), 0},
        {"strings prefix first", Str(u"a"), Str(u"ab"), -1},
        {"strings by unit", Str(u"ab"), Str(u"b"), -1},
        {"strings unsigned units", Str(u"\uFFFF"), Str(u"z"), 1},
        {"error codes", Err(5, "x"), Err(7, "a"), -1},
        {"empty error before code 1", Err(0), Err(1), -1},
        {"errors of one code", Err(5, "x"), Err(5, "y"), 0},
        {"array size first", Arr(U32(9)), Arr(U32(1), U32(1)), -1},
        {"array elements", Arr(U32(1), U32(2)), Arr(U32(1), U32(3)), -1},
        {"arrays equal", Arr(U32(1), Nil()), Arr(U32(1), Nil()), 0},
        {"composite names b before c", Comp(Prop("a", U32(1)), Prop("b", U32(1))),
            Comp(Prop("a", U32(1)), Prop("c", U32(1))), -1},
        {"composite proper prefix first", Comp(Prop("a", U32(5))), Comp(Prop("a", U32(5)), Prop("b", U32(0))), -1},
        {"composite values", Comp(Prop("a", U32(1))), Comp(Prop("a", U32(2))), -1},
        {"composite names before values", Comp(Prop("a", U32(9)), Prop("b", U32(9))),
            Comp(Prop("a", U32(1)), Prop("c", U32(1))), -1},
        {"composite {c} after {a, c}", Comp(Prop("c", Nil())), Comp(Prop("a", Nil()), Prop("c", Nil())), 1},
        {"composite {b} after {a, c}", Comp(Prop("b", Nil())), Comp(Prop("a", Nil()), Prop("c", Nil())), 1},
        {"composite {a, b} before {b}", Comp(Prop("a", Nil()), Prop("b", Nil())), Comp(Prop("b", Nil())), -1},
        {"composite {a, b, c} before {a, c}", Comp(Prop("a", Nil()), Prop("b", Nil()), Prop("c", Nil())),
            Comp(Prop("a", Nil()), Prop("c", Nil())), -1},
        {"composite empty name", Comp(Prop("", Nil())), Comp(), 1},
        {"composite empty first", Comp(), Comp(Prop("a", Nil())), -1},
        {"value before traits", With(U32(1), "X", U32(9)), U32(2), -1},
        {"without traits first", U32(1), With(U32(1), "X", U32(1)), -1},
        {"X=1 before X=2", With(U32(1), "X", U32(1)), With(U32(1), "X", U32(2)), -1},
        {"X before Y", With(U32(1), "X", U32(1)), With(U32(1), "Y", U32(0)), -1},
        {"{X=1, X=3} before {X=2}", With(With(Nil(), "X", U32(1)), "X", U32(3)), With(Nil(), "X", U32(2)), -1},
        {"{X=3} after {X=1, X=3}", With(Nil(), "X", U32(3)), With(With(Nil(), "X", U32(1)), "X", U32(3)), 1},
        {"traits of nested units", Arr(With(Nil(), "X", Nil())), Arr(Nil()), 1},
    };
    for (const Ordered& pair : pairs)
    {
        SCOPED_TRACE(pair.name);
        EXPECT_EQ(CompareUnits(*pair.left, *pair.right), pair.expected);
        // Swapping the sides must flip the sign; a tie stays 0. This catches a comparison that
        // handles a special case such as NaN on one side only.
        EXPECT_EQ(CompareUnits(*pair.right, *pair.left), -pair.expected);
        // UnitLess is true for -1 alone, so ties must give false, as a strict ordering needs.
        EXPECT_EQ(Por::Util::UnitLess(*pair.left, *pair.right), pair.expected == -1);
        // The same order for units of another implementation, alone or
        // beside in-memory ones.
        const Doubles::ForwardingUnit left(*pair.left);
        const Doubles::ForwardingUnit right(*pair.right);
        EXPECT_EQ(CompareUnits(left, right), pair.expected);
        EXPECT_EQ(CompareUnits(left, *pair.right), pair.expected);
        // Here the wrapper is the second argument, so both mixed arrangements are covered: the
        // wrapper on the left above, on the right here.
        EXPECT_EQ(CompareUnits(*pair.right, left), -pair.expected);
    }
}

TEST(UnitOrderingTest, KindsOrderByTheirIndex)
{
    // The position in this array is the expected rank of the kind. The values are mostly zero or
    // empty, so off the diagonal it is the kind that has to decide. A new kind needs its entry at
    // the right place and a larger bound in both loops.
    UnitPtr kinds[] = {Nil(), Val(true), Val<unsigned char>(0), Val<signed char>(0), Val<unsigned short>(0),
        Val<short>(0), U32(0), Val<std::int32_t>(0), Val<unsigned long long>(0), Val<long long>(0), Val(0.0),
        Val(Por::ByteVector()), Val(Por::Guid()), Str(u""), Err(0), Arr(), Comp()};
    for (std::size_t i = 0; i < 17; ++i)
        for (std::size_t j = 0; j < 17; ++j)
            EXPECT_EQ(CompareUnits(*kinds[i], *kinds[j]), i < j ? -1 : (i > j ? 1 : 0)) << i << " " << j;
}

// NaN sits both in the value and in a trait, so the tie has to hold at both levels. The copy is a
// separate object, which means its 0 cannot come from a shortcut on equal addresses.
TEST(UnitOrderingTest, NanUnitsCompareEqualToTheirCopies)
{
    UnitPtr nan(With(Val(kNan), "T", Val(kNan)));
    UnitPtr copy(Por::Util::CopyUnit(*nan, Factory()));
    EXPECT_EQ(CompareUnits(*nan, *nan), 0);
    EXPECT_EQ(CompareUnits(*nan, *copy), 0);
    EXPECT_EQ(Por::Util::CompareValues(*nan, *nan), 0);
}

// A null pointer ranks before a present unit and ties with another null. Two present units fall
// back to their own order, as 2 after 1 shows.
TEST(UnitOrderingTest, MissingUnitsComeFirst)
{
    UnitPtr one(U32(1));
    UnitPtr two(U32(2));
    EXPECT_EQ(Por::Util::CompareOptionalUnits(nullptr, one.get()), -1);
    EXPECT_EQ(Por::Util::CompareOptionalUnits(one.get(), nullptr), 1);
    EXPECT_EQ(Por::Util::CompareOptionalUnits(nullptr, nullptr), 0);
    EXPECT_EQ(Por::Util::CompareOptionalUnits(two.get(), one.get()), 1);
}

TEST(UnitOrderingTest, SortKeysOrderObjectsByTheUnitsAtTheirPaths)
{
    std::vector<UnitPtr> objects;
    objects.push_back(Comp(Prop("P", U32(1)), Prop("Q", Str(u"b"))));
    objects.push_back(Comp(Prop("Q", Str(u"a"))));
    objects.push_back(Comp(Prop("P", U32(3)), Prop("Q", Str(u"a"))));
    objects.push_back(Comp(Prop("P", U32(1)), Prop("Q", Str(u"a"))));
    // Sorts pointers and leaves the objects where they are, then maps each pointer back to its
    // index, so that an expected order can be written as a list of original positions.
    const auto sortedBy = [&objects](const Por::Util::SortKeys& keys) {
        std::vector<const Por::View::Unit*> order;
        for (const UnitPtr& object : objects)
            order.push_back(object.get());
        // Stability makes the expected lists exact: objects 0 and 3 both have P=1 and must keep
        // their order when no further key separates them.
        std::stable_sort(order.begin(), order.end(), [&keys](const Por::View::Unit* a, const Por::View::Unit* b) {
            return Por::Util::CompareBySortKeys(*a, *b, keys) < 0;
        });
        std::vector<std::size_t> positions;
        for (const Por::View::Unit* unit : order)
            for (std::size_t i = 0; i < objects.size(); ++i)
                if (objects[i].get() == unit)
                    positions.push_back(i);
        return positions;
    };
    // The flag in the middle reverses the key's order. Object 1 has no P, so these keys also show
    // where a missing unit goes.
    const Por::Util::SortKey byP(u".P", false, Por::Kind::UInt32);
    const Por::Util::SortKey byPDescending(u".P", true, Por::Kind::UInt32);
    const Por::Util::SortKey byQ(u".Q", false, Por::Kind::String);
    // Descending reverses the place of the missing unit too: P=3 first, then the tied 0 and 3, and
    // object 1 last.
    EXPECT_EQ(sortedBy({byPDescending}), (std::vector<std::size_t>{2, 0, 3, 1}));
    EXPECT_EQ(sortedBy({byP}), (std::vector<std::size_t>{1, 0, 3, 2}));
    // The second key is used only where the first ties: objects 0 and 3 share P=1, and Q puts "a"
    // of object 3 before "b" of object 0.
    EXPECT_EQ(sortedBy({byP, byQ}), (std::vector<std::size_t>{1, 3, 0, 2}));
    // With no keys the comparison always ties, so the stable sort returns the input order.
    EXPECT_EQ(sortedBy({}), (std::vector<std::size_t>{0, 1, 2, 3}));
    // The last argument reverses the result for a key that is itself ascending: P=1 against P=3
    // would give -1, and gives 1 here.
    EXPECT_EQ(Por::Util::CompareBySortKey(*objects[0], *objects[2], byP, true), 1);
}

namespace
{
    // Small random units with few distinct values, so that ties, shared
    // prefixes and NaN meet often.
    class RandomUnits
    {
    public:
        // The seed fixes the sequence of draws, so a failing seed reported by the test can be run
        // again with the same build.
        explicit RandomUnits(unsigned seed) : m_random(seed) {}

        // Depth bounds the recursion: children and trait values are made one level lower, and at
        // depth 0 a trait value is a plain number. X and Y are drawn independently, so a unit may
        // carry the same trait name twice.
        UnitPtr Make(int depth)
        {
            UnitPtr unit(MakeValue(depth));
            const int traits = Pick(depth > 0 ? 3 : 2);
            for (int i = 0; i < traits; ++i)
                unit = With(unit, Pick(2) ? Por::PropertyName("X") : Por::PropertyName("Y"),
                    depth > 0 ? Make(depth - 1) : U32(Pick(3)));
            return unit;
        }

    private:
        // Gives 0 to count - 1. The distribution includes both bounds, hence the subtraction, and
        // count must be at least 1.
        int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }

        UnitPtr MakeValue(int depth)
        {
            static const double doubles[] = {kNan, 0.0, -0.0, 1.0, -1.0};
            static const char16_t* const strings[] = {u"", u"a", u"b", u"ab"};
            // Cases 0 to 6 are scalars. The two containers, 7 and the default, can be drawn only
            // while depth is above 0, which is what keeps depth - 1 from going negative.
            switch (Pick(depth > 0 ? 9 : 7))
            {
                case 0:
                    return Nil();
                case 1:
                    return Val(Pick(2) == 1);
                case 2:
                    return U32(Pick(3));
                case 3:
                    return Val(doubles[Pick(5)]);
                case 4:
                    return Str(strings[Pick(4)]);
                case 5:
                    // The code is 0 or 5 and the message varies separately, so errors with one
                    // code and different messages turn up, which must tie.
                    return Err(Pick(2) * 5, Pick(2) ? "one" : "other");
                case 6:
                    return Val<signed char>(static_cast<signed char>(Pick(3) - 1));
                case 7:
                {
                    UnitPtr array(Arr());
                    const int size = Pick(3);
                    for (int i = 0; i < size; ++i)
                        Append(*array, Make(depth - 1));
                    return array;
                }
                default:
                {
                    // Each name is taken or skipped with equal chance, giving zero to four
                    // distinct properties, always added in ascending order.
                    static const char* const names[] = {"a", "b", "c", "d"};
                    UnitPtr composite(Comp());
                    for (const char* name : names)
                        if (Pick(2))
                            AddProperty(
                                *composite, Prop(Por::PropertyName(Common::WString(name, name + 1)), Make(depth - 1)));
                    return composite;
                }
            }
        }

        std::mt19937 m_random;
    };
}

// Sorting relies on these properties, and a break in them may show only for rare combinations, so
// each pair and triple of a generated set is checked.
TEST(UnitOrderingTest, CompareUnitsIsAStrictWeakOrder)
{
    for (unsigned seed = 1; seed <= 4; ++seed)
    {
        SCOPED_TRACE(seed);
        RandomUnits random(seed);
        std::vector<UnitPtr> owned;
        for (int i = 0; i < 70; ++i)
        {
            // Depth cycles through 0, 1 and 2. Every seventh unit is followed by a copy, which
            // makes 80 units in all and guarantees some equal pairs.
            owned.push_back(random.Make(i % 3));
            if (i % 7 == 0)
                owned.push_back(Por::Util::CopyUnit(*owned.back(), Factory()));
        }
        const std::size_t n = owned.size();
        // Comparing once per ordered pair keeps the triple loop below to table lookups: 6,400
        // comparisons serve up to 512,000 triples.
        std::vector<std::vector<int>> order(n, std::vector<int>(n));
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                order[i][j] = CompareUnits(*owned[i], *owned[j]);

        // One broken rule can fail for thousands of triples, so reporting stops after five
        // failures for each seed.
        int failures = 0;
        for (std::size_t i = 0; i < n && failures < 5; ++i)
            for (std::size_t j = 0; j < n && failures < 5; ++j)
            {
                // With i equal to j this also demands 0, the only number equal to its own
                // negative.
                if (order[i][j] != -order[j][i])
                {
                    ++failures;
                    ADD_FAILURE() << "not antisymmetric: units " << i << " and " << j;
                }
                // Checked in one direction only: equal units must tie, but a tie need not mean
                // equal units.
                if (Por::Util::UnitsEqual(*owned[i], *owned[j]) && order[i][j] != 0)
                {
                    ++failures;
                    ADD_FAILURE() << "equal units " << i << " and " << j << " are ordered";
                }
                for (std::size_t k = 0; k < n && failures < 5; ++k)
                {
                    // Only chains where i is not after j and j is not after k say anything about i
                    // and k.
                    if (order[i][j] > 0 || order[j][k] > 0)
                        continue;
                    // Two ties must give a tie, so being equivalent is transitive as well. One
                    // strict step is enough to make the result strict: 0 and -1 give -1.
                    const int expected = (order[i][j] == 0 && order[j][k] == 0) ? 0 : -1;
                    if (order[i][k] != expected)
                    {
                        ++failures;
                        ADD_FAILURE() << "not transitive: units " << i << ", " << j << ", " << k;
                    }
                }
            }
    }
}
