#include "UnitSamples.h"
#include "WalkRecorders.h"

#include "por/ModuleError.h"
#include "serialization/UnitHash.h"
#include "por/UnitNesting.h"
#include "por/ValueTypeIndex.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Samples;
using Recorders::Events;

namespace
{
    struct WalkCase
    {
        const char* name;
        std::function<UnitPtr()> make;
        Events expected;
    };

    Por::Guid SampleGuid()
    {
        Por::Guid guid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
        return guid;
    }

    // Units nested `depth` levels below the root: arrays of one element.
    UnitPtr Nested(std::uint32_t depth) { return InArrays(Nil(), depth); }
}

TEST(HierarchyWalkTest, EventsOfUnits)
{
    const WalkCase cases[] = {
        {"nil", [] { return Nil(); }, {"Begin", "Nil", "End"}},
        {"empty array", [] { return Arr(); }, {"Begin", "Array", "End"}},
        {"empty composite", [] { return Comp(); }, {"Begin", "Composite", "End"}},
        {"properties in name order",
            [] { return Comp(Prop("b", Val(std::uint32_t(1))), Prop("a", Val(std::uint32_t(2)))); },
            {"Begin", "Composite", "Property a", "Begin", "u32 2", "End", "Property b", "Begin", "u32 1", "End",
                "End"}},
        {"a trait of a trait value nests inside that value",
            [] { return With(Val(true), "t", With(Nil(), "inner", Val(std::int32_t(-3)))); },
            {"Begin", "bool true", "Trait t", "Begin", "Nil", "Trait inner", "Begin", "s32 -3", "End", "End", "End"}},
        {"element traits come before the element's end, array traits after the last element",
            [] { return With(Arr(With(Str(u"x"), "e", Nil()), Comp()), "a", Nil()); },
            {"Begin", "Array", "Begin", "string x", "Trait e", "Begin", "Nil", "End", "End", "Begin", "Composite",
                "End", "Trait a", "Begin", "Nil", "End", "End"}},
        {"traits of one name come in value order",
            [] { return With(With(Nil(), "t", Val(std::uint32_t(9))), "t", Val(std::uint32_t(4))); },
            {"Begin", "Nil", "Trait t", "Begin", "u32 4", "End", "Trait t", "Begin", "u32 9", "End", "End"}},
    };
    for (const WalkCase& c : cases)
    {
        const UnitPtr unit = c.make();
        EXPECT_EQ(c.expected, Recorders::Walk(*unit)) << c.name;
    }
}

TEST(HierarchyWalkTest, EveryLeafKindReachesItsOwnEvent)
{
    const UnitPtr unit = Arr(Val(false), Val(static_cast<unsigned char>(200)), Val(static_cast<signed char>(-100)),
        Val(static_cast<unsigned short>(60000)), Val(static_cast<short>(-30000)), Val(std::uint32_t(4000000000U)),
        Val(std::int32_t(-2000000000)), Val(18000000000000000000ULL), Val(-9000000000000000000LL), Val(0.5),
        Val(Por::ByteVector(3, 7)), Val(SampleGuid()), Str(u"text"), Err(0x123));
    const Events expected = {"Begin", "Array", "Begin", "bool false", "End", "Begin", "u8 200", "End", "Begin",
        "s8 -100", "End", "Begin", "u16 60000", "End", "Begin", "s16 -30000", "End", "Begin", "u32 4000000000", "End",
        "Begin", "s32 -2000000000", "End", "Begin", "u64 18000000000000000000", "End", "Begin",
        "s64 -9000000000000000000", "End", "Begin", "double 0.500000", "End", "Begin", "bytes of size 3", "End",
        "Begin", "guid 01020304-0506-0708-090A-0B0C0D0E0F10", "End", "Begin", "string text", "End", "Begin",
        "error 291", "End", "End"};
    EXPECT_EQ(expected, Recorders::Walk(*unit));
}

TEST(HierarchyWalkTest, ValueTypeIndexFollowsTheKindOrder)
{
    EXPECT_EQ(0U, Por::Util::GetValueTypeIndex(*Nil()));
    EXPECT_EQ(9U, Por::Util::GetValueTypeIndex(*Val(-1LL)));
    EXPECT_EQ(12U, Por::Util::GetValueTypeIndex(*Val(SampleGuid())));
    EXPECT_EQ(16U, Por::Util::GetValueTypeIndex(*Comp()));
}

TEST(HierarchyWalkTest, WalkIsBoundedByTheNestingLimit)
{
    const UnitPtr deepest = Nested(Por::kMaxUnitNesting);
    const Events events = Recorders::Walk(*deepest);
    EXPECT_EQ(3 * (Por::kMaxUnitNesting + 1), events.size());

    const UnitPtr tooDeep = Nested(Por::kMaxUnitNesting + 1);
    try
    {
        Recorders::Walk(*tooDeep);
        ADD_FAILURE() << "no error";
    }
    catch (const Por::ModuleError& error)
    {
        EXPECT_EQ(Por::kOutOfRangeCode, error.GetCode());
    }
    EXPECT_THROW(Por::Util::CalculateUnitHash(*tooDeep), Por::ModuleError);
}
