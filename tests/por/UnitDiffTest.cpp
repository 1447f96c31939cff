#include "DiffSamples.h"

#include "por/UnitCopy.h"
#include "por/ops/UnitDiff.h"
#include "support/AllocationFailure.h"
#include "support/CountingUnitFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Samples;
using Por::Util::Diff;
using Por::Util::IsEmptyDiff;
using Por::Util::MakePackedDiff;

namespace
{
    typedef std::function<UnitPtr()> Maker;

    struct DiffCase
    {
        const char* name;
        Maker left;
        Maker right;
        // The diff without "PackedDiff"; an empty maker for equal units.
        Maker expected;
    };

    const double kNaN = std::numeric_limits<double>::quiet_NaN();

    UnitPtr U32(std::uint32_t value) { return Val(value); }

    std::vector<DiffCase> DiffCases()
    {
        return {
            {"nil against nil", [] { return Nil(); }, [] { return Nil(); }, nullptr},
            {"scalar change", [] { return Val(false); }, [] { return Val(true); }, [] { return Val(true); }},
            {"unsigned and signed of one value", [] { return U32(5); }, [] { return Val(std::int32_t(5)); },
                [] { return Val(std::int32_t(5)); }},
            {"unsigned 8-bit against signed 8-bit of the same bits", [] { return Val((unsigned char)200); },
                [] { return Val((signed char)-56); }, [] { return Val((signed char)-56); }},
            {"64-bit values differing in the high word", [] { return Val(0x100000001ULL); },
                [] { return Val(0x200000001ULL); }, [] { return Val(0x200000001ULL); }},
            {"signed zeros are equal", [] { return Val(0.0); }, [] { return Val(-0.0); }, nullptr},
            {"errors of one code", [] { return Err(0x40002, "one"); }, [] { return Err(0x40002, "two"); }, nullptr},
            {"empty error against an error", [] { return Factory().CreateValue(Common::Error()); },
                [] { return Err(0x40002); }, [] { return Err(0x40002); }},
            {"strings differing in case", [] { return Str(u"Name"); }, [] { return Str(u"name"); },
                [] { return Str(u"name"); }},
            {"empty byte vectors", [] { return Val(Por::ByteVector()); }, [] { return Val(Por::ByteVector()); },
                nullptr},
            {"byte vectors of different lengths", [] { return Val(Por::ByteVector{1}); },
                [] {
                    return Val(Por::ByteVector{1, 0});
                },
                [] {
                    return Val(Por::ByteVector{1, 0});
                }},
            {"GUIDs differing in the last byte",
                [] {
                    return Val(Por::Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}});
                },
                [] {
                    return Val(Por::Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 12}});
                },
                [] {
                    return Val(Por::Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 12}});
                }},
            {"composite against nil", [] { return Comp(Prop("a", U32(1))); }, [] { return Nil(); },
                [] { return Nil(); }},
            {"nil against a composite: its properties copied with their traits, not its own traits",
                [] { return Nil(); }, [] { return With(Comp(Prop("a", With(U32(1), "T", U32(2)))), "R", Nil()); },
                [] { return With(Comp(Prop("a", With(U32(1), "T", U32(2)))), "R", Addition(Nil())); }},
            {"nil against an array: a copy without FullElementCopy, its traits as additions", [] { return Nil(); },
                [] { return With(Arr(U32(1), With(U32(2), "E", Nil())), "R", U32(3)); },
                [] { return With(Arr(U32(1), With(U32(2), "E", Nil())), "R", Addition(U32(3))); }},
            {"array against a composite", [] { return Arr(U32(1)); }, [] { return Comp(Prop("a", U32(1))); },
                [] { return Comp(Prop("a", U32(1))); }},
            {"composite against an array", [] { return Comp(Prop("a", U32(1))); }, [] { return Arr(U32(1)); },
                [] { return Arr(U32(1)); }},
            {"equal arrays", [] { return Arr(U32(1), Str(u"x")); }, [] { return Arr(U32(1), Str(u"x")); }, nullptr},
            {"empty arrays", [] { return Arr(); }, [] { return Arr(); }, nullptr},
            {"an element appended: full copy with the right traits, although they did not change",
                [] { return With(Arr(U32(1), U32(2)), "T", U32(9)); },
                [] { return With(Arr(U32(1), U32(2), U32(3)), "T", U32(9)); },
                [] {
                    return With(
                        Marked(Arr(U32(1), U32(2), U32(3)), Names::kFullElementCopy, Names::kFixedTraitedFullCopy), "T",
                        U32(9));
                }},
            {"an empty array against one element", [] { return Arr(); }, [] { return Arr(Str(u"x")); },
                [] { return Marked(Arr(Str(u"x")), Names::kFullElementCopy, Names::kFixedTraitedFullCopy); }},
            {"an element trait changed", [] { return Arr(With(U32(1), "E", U32(1))); },
                [] { return Arr(With(U32(1), "E", U32(2))); },
                [] {
                    return Marked(
                        Arr(With(U32(1), "E", U32(2))), Names::kFullElementCopy, Names::kFixedTraitedFullCopy);
                }},
            {"arrays and traits both differ: left traits leave no trace",
                [] { return With(With(Arr(U32(1)), "Gone", Nil()), "T", U32(1)); },
                [] { return With(Arr(U32(2)), "T", U32(2)); },
                [] {
                    return With(
                        Marked(Arr(U32(2)), Names::kFullElementCopy, Names::kFixedTraitedFullCopy), "T", U32(2));
                }},
            {"equal arrays, a trait added on the right: traits only", [] { return Arr(U32(1), U32(2)); },
                [] { return With(Arr(U32(1), U32(2)), "T", Str(u"new")); },
                [] { return With(TraitsOnly(), "T", Addition(Str(u"new"))); }},
            {"a trait value changed gives a removal and an addition", [] { return With(U32(7), "A", U32(1)); },
                [] { return With(U32(7), "A", U32(2)); },
                [] { return With(With(TraitsOnly(), "A", Removal(U32(1))), "A", Addition(U32(2))); }},
            {"a trait removed, its value copied with its own traits",
                [] { return With(Str(u"s"), "A", With(U32(1), "Deep", Nil())); }, [] { return Str(u"s"); },
                [] { return With(TraitsOnly(), "A", Removal(With(U32(1), "Deep", Nil()))); }},
            {"two traits of one name against one of them", [] { return With(With(Nil(), "A", U32(1)), "A", U32(2)); },
                [] { return With(Nil(), "A", U32(1)); }, [] { return With(TraitsOnly(), "A", Removal(U32(2))); }},
            {"value and a trait changed", [] { return With(With(Val(false), "A", U32(1)), "K", Nil()); },
                [] { return With(With(Val(true), "A", U32(2)), "K", Nil()); },
                [] { return With(With(Val(true), "A", Removal(U32(1))), "A", Addition(U32(2))); }},
            {"kinds differ, traits equal: only the value", [] { return With(Nil(), "K", U32(1)); },
                [] { return With(Str(u"x"), "K", U32(1)); }, [] { return Str(u"x"); }},
            {"equal composites", [] { return Comp(Prop("a", U32(1)), Prop("b", Comp(Prop("c", Nil())))); },
                [] { return Comp(Prop("a", U32(1)), Prop("b", Comp(Prop("c", Nil())))); }, nullptr},
            {"properties removed, changed and added",
                [] { return Comp(Prop("A", U32(1)), Prop("B", U32(2)), Prop("Same", U32(0))); },
                [] { return Comp(Prop("B", U32(3)), Prop("C", U32(4)), Prop("Same", U32(0))); },
                [] {
                    return Comp(Prop("A", Marked(Nil(), Names::kRemoved)), Prop("B", U32(3)),
                        Prop("C", Marked(U32(4), Names::kAdded)));
                }},
            {"an added property keeps its traits", [] { return Comp(); },
                [] { return Comp(Prop("p", With(With(U32(4), "X", U32(1)), "Y", Nil()))); },
                [] { return Comp(Prop("p", Marked(With(With(U32(4), "X", U32(1)), "Y", Nil()), Names::kAdded))); }},
            {"a nested property's trait changed: a nested traits-only diff",
                [] { return Comp(Prop("n", Comp(Prop("x", With(U32(1), "T", U32(1)))))); },
                [] { return Comp(Prop("n", Comp(Prop("x", With(U32(1), "T", U32(2)))))); },
                [] {
                    return Comp(Prop(
                        "n", Comp(Prop("x", With(With(TraitsOnly(), "T", Removal(U32(1))), "T", Addition(U32(2)))))));
                }},
            {"a property's array gained an element: the whole array with that property's traits",
                [] { return Comp(Prop("list", With(Arr(U32(1)), "P", Nil()))); },
                [] { return Comp(Prop("list", With(Arr(U32(1), U32(2)), "P", Nil()))); },
                [] {
                    return Comp(Prop("list",
                        With(Marked(Arr(U32(1), U32(2)), Names::kFullElementCopy, Names::kFixedTraitedFullCopy), "P",
                            Nil())));
                }},
            {"a property changed kind, and the composite's own trait changed",
                [] { return With(Comp(Prop("v", U32(1))), "Is", Str(u"A")); },
                [] { return With(Comp(Prop("v", Arr(U32(1)))), "Is", Str(u"B")); },
                [] {
                    return With(
                        With(Comp(Prop("v", Arr(U32(1)))), "Is", Removal(Str(u"A"))), "Is", Addition(Str(u"B")));
                }},
            {"a marker name on the diffed units is an ordinary trait", [] { return With(U32(1), "Added", Nil()); },
                [] { return U32(1); }, [] { return With(TraitsOnly(), "Added", Removal(Nil())); }},
        };
    }
}

TEST(UnitDiffTest, DiffOfEachPairIsExact)
{
    for (const DiffCase& c : DiffCases())
    {
        SCOPED_TRACE(c.name);
        const UnitPtr left = c.left();
        const UnitPtr right = c.right();
        const UnitPtr expected = c.expected ? c.expected() : UnitPtr();
        EXPECT_TRUE(SameUnit(Diff(*left, *right, Factory()).get(), expected.get()));
    }
}

TEST(UnitDiffTest, PackedDiffMarksTheOutermostLevelOnly)
{
    for (const DiffCase& c : DiffCases())
    {
        SCOPED_TRACE(c.name);
        const UnitPtr left = c.left();
        const UnitPtr right = c.right();
        const UnitPtr packed = MakePackedDiff(*left, *right, Factory());
        const UnitPtr expected = c.expected ? Marked(c.expected(), Names::kPackedDiff)
                                            : Marked(Nil(), Names::kEmptyDiff, Names::kPackedDiff);
        EXPECT_TRUE(SameUnit(packed.get(), expected.get()));
        EXPECT_EQ(IsEmptyDiff(*packed), !c.expected);
    }
}

TEST(UnitDiffTest, NaNAgainstNaNIsAReplacementEveryTime)
{
    const UnitPtr left = Val(kNaN);
    const UnitPtr right = With(Val(kNaN), "T", Nil());
    for (int i = 0; i < 2; ++i)
    {
        const UnitPtr diff = Diff(*left, *right, Factory());
        ASSERT_TRUE(diff.get());
        EXPECT_TRUE(std::isnan(Por::Util::GetUnitValue<double>(*diff)));
        EXPECT_EQ(Printed(*diff), Printed(*With(Val(kNaN), "T", Addition(Nil()))));
    }
}

TEST(UnitDiffTest, UnitAgainstItselfIsTheEmptyDiff)
{
    const UnitPtr unit = With(Comp(Prop("a", Arr(Val(1.5))), Prop("b", Val(kNaN))), "T", Nil());
    // The NaN inside makes the unit unequal to any copy, but not to itself.
    EXPECT_FALSE(Diff(*unit, *unit, Factory()).get());
    EXPECT_TRUE(SameUnit(
        MakePackedDiff(*unit, *unit, Factory()).get(), Marked(Nil(), Names::kEmptyDiff, Names::kPackedDiff).get()));
}

TEST(UnitDiffTest, EqualUnitsCostNoUnit)
{
    const auto make = [] {
        return With(Comp(Prop("a", With(U32(1), "T", Str(u"t"))), Prop("b", Arr(U32(1), Comp(Prop("c", Nil())))),
                        Prop("d", Comp(Prop("e", Val(Por::ByteVector{1, 2}))))),
            "Is", Str(u"x"));
    };
    const UnitPtr left = make();
    const UnitPtr right = make();
    TestSupport::CountingUnitFactory counting;
    EXPECT_FALSE(Diff(*left, *right, counting).get());
    EXPECT_EQ(counting.made, 0U);

    // One changed property costs its own units and the result composite only.
    AddProperty(*right, Prop("a", With(U32(2), "T", Str(u"t"))));
    const UnitPtr diff = Diff(*left, *right, counting);
    EXPECT_TRUE(SameUnit(diff.get(), Comp(Prop("a", U32(2))).get()));
    EXPECT_EQ(counting.made, 3U);
}

TEST(UnitDiffTest, IsEmptyDiffLooksForItsMarkerOnly)
{
    const UnitPtr left = Comp(Prop("a", With(U32(1), "T", Nil())));
    const UnitPtr right = Comp(Prop("a", U32(1)));
    const UnitPtr packed = MakePackedDiff(*left, *right, Factory());
    EXPECT_FALSE(IsEmptyDiff(*packed));
    EXPECT_FALSE(IsEmptyDiff(*Diff(*left, *right, Factory())));
    EXPECT_FALSE(IsEmptyDiff(*U32(1)));
    EXPECT_TRUE(IsEmptyDiff(*Por::Util::MakeEmptyDiff(Factory())));
    EXPECT_TRUE(SameUnit(Por::Util::MakeEmptyDiff(Factory()).get(), Marked(Nil(), Names::kEmptyDiff).get()));
    EXPECT_TRUE(IsEmptyDiff(*With(Str(u"any"), "EmptyDiff", U32(1))));
}

TEST(UnitDiffTest, DiffSharesNothingWithItsInputsAndLeavesThemAlone)
{
    UnitPtr left = With(Comp(Prop("a", U32(1)), Prop("gone", Arr(U32(1)))), "T", U32(1));
    UnitPtr right = With(Comp(Prop("a", U32(2)), Prop("new", Comp(Prop("x", Str(u"x"))))), "T", U32(2));
    const std::string leftBefore = Printed(*left);
    const std::string rightBefore = Printed(*right);
    UnitPtr diff = MakePackedDiff(*left, *right, Factory());
    EXPECT_EQ(Printed(*left), leftBefore);
    EXPECT_EQ(Printed(*right), rightBefore);
    const std::string diffBefore = Printed(*diff);
    // Destroying the inputs must leave the diff whole.
    UnitPtr leftCopy = Por::Util::CopyUnit(*left, Factory());
    UnitPtr rightCopy = Por::Util::CopyUnit(*right, Factory());
    left.reset();
    right.reset();
    EXPECT_EQ(Printed(*diff), diffBefore);
    EXPECT_TRUE(SameUnit(diff.get(), MakePackedDiff(*leftCopy, *rightCopy, Factory()).get()));
}

TEST(UnitDiffTest, FailedDiffLeavesNothingBehind)
{
    const UnitPtr left = With(Comp(Prop("a", U32(1)), Prop("b", Arr(U32(1))), Prop("c", Str(u"c"))), "T", U32(1));
    const UnitPtr right =
        With(Comp(Prop("a", U32(2)), Prop("b", Arr(U32(1), U32(2))), Prop("d", Comp(Prop("x", Nil())))), "T", U32(2));
    const UnitPtr expected = MakePackedDiff(*left, *right, Factory());
    std::size_t failures = 0;
    for (std::size_t skip = 0;; ++skip)
    {
        UnitPtr diff;
        bool failed = false;
        {
            TestSupport::AllocationFailureInjector injector(skip);
            try
            {
                diff = MakePackedDiff(*left, *right, Factory());
            }
            catch (...)
            {
                failed = true;
            }
        }
        if (!failed)
        {
            EXPECT_TRUE(SameUnit(diff.get(), expected.get()));
            break;
        }
        ++failures;
        ASSERT_LT(skip, 5000U) << "the diff never succeeds";
    }
    EXPECT_GT(failures, 20U);
}
