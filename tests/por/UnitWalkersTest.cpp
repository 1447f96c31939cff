#include "UnitSamples.h"
#include "WalkRecorders.h"

#include "serialization/UnitHash.h"
#include "por/UnitWalkers.h"
#include "por/ops/UnitEquality.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

using namespace Samples;
using Recorders::Events;

namespace
{
    typedef std::uint32_t U;

    Events BuilderEventsThroughBuildingWalker(const Por::View::Unit& unit)
    {
        Recorders::BuilderRecorder builder;
        Por::Util::UnitBuildingWalker walker(builder);
        Por::Util::WalkValueFirstGuide guide;
        Por::Util::WalkHierarchy(unit, guide, walker);
        return builder.GetEvents();
    }

    Events BuilderEventsThroughConstructingWalker(const Por::View::Unit& unit)
    {
        const boost::shared_ptr<Recorders::BuilderRecorder> builder = boost::make_shared<Recorders::BuilderRecorder>();
        Por::Util::UnitBuilderPtr handle = builder;
        Por::Util::UnitConstructingWalker walker(handle);
        Por::Util::WalkValueFirstGuide guide;
        Por::Util::WalkHierarchy(unit, guide, walker);
        EXPECT_EQ(builder.get(), handle.get());
        return builder->GetEvents();
    }

    UnitPtr EveryKind()
    {
        return With(
            Comp(Prop("leaves",
                     Arr(Nil(), Val(true), Val(static_cast<unsigned char>(1)), Val(static_cast<signed char>(-1)),
                         Val(static_cast<unsigned short>(2)), Val(static_cast<short>(-2)), Val(U(3)),
                         Val(std::int32_t(-3)), Val(4ULL), Val(-4LL), Val(0.25), Val(Por::ByteVector(2, 9)),
                         Val(Por::Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}), Str(u"s"), Err(0x40006, "e"))),
                Prop("nested", With(Comp(Prop("x", With(Arr(), "e", Val(U(1))))), "inner", Str(u"v")))),
            "outer", With(Comp(Prop("k", Nil())), "on trait value", Nil()));
    }
}

TEST(UnitWalkersTest, BothWalkersTranslateEventsAlike)
{
    const struct
    {
        std::function<UnitPtr()> make;
        Events walk;
        Events builder;
    } cases[] = {
        {[] { return With(Comp(Prop("a", Val(U(1)))), "T", Nil()); },
            {"Begin", "Composite", "Property a", "Begin", "u32 1", "End", "Trait T", "Begin", "Nil", "End", "End"},
            {"Composite", "Property a", "u32 1", "End", "Trait T", "Nil", "End", "End"}},
        {[] { return Arr(); }, {"Begin", "Array", "End"}, {"Array", "End"}},
        {[] { return With(Arr(With(Val(U(1)), "e", Nil())), "a", Nil()); },
            {"Begin", "Array", "Begin", "u32 1", "Trait e", "Begin", "Nil", "End", "End", "Trait a", "Begin", "Nil",
                "End", "End"},
            {"Array", "u32 1", "Trait e", "Nil", "End", "End", "Trait a", "Nil", "End", "End"}},
    };
    for (const auto& c : cases)
    {
        const UnitPtr unit = c.make();
        EXPECT_EQ(c.walk, Recorders::Walk(*unit));
        EXPECT_EQ(c.builder, BuilderEventsThroughBuildingWalker(*unit));
        EXPECT_EQ(c.builder, BuilderEventsThroughConstructingWalker(*unit));
    }
}

TEST(UnitWalkersTest, BuildUnitIntoAFreshBuilderCopiesDeeply)
{
    const UnitPtr source = EveryKind();
    const UnitPtr copy = Por::Util::BuildResult(Por::Util::BuildUnit(Por::Util::CreateUnitBuilder(Factory()), *source));
    ASSERT_TRUE(copy.get());
    EXPECT_NE(source.get(), copy.get());
    EXPECT_TRUE(Por::Util::UnitsEqual(*source, *copy));
    EXPECT_EQ(Por::Util::CalculateUnitHash(*source), Por::Util::CalculateUnitHash(*copy));
}

TEST(UnitWalkersTest, BuildUnitOntoAnExistingCompositeLaysItOver)
{
    UnitPtr existing = Comp(Prop("a", Val(U(1))), Prop("b", Arr(Val(U(1)), Val(U(2)))), Prop("c", Str(u"kept")));
    const UnitPtr layer = With(Comp(Prop("a", Val(U(7))), Prop("b", Arr(Val(U(8)))), Prop("d", Nil())), "t", Nil());
    const Por::Util::UnitBuilderPtr builder = Por::Util::CreateUnitBuilder(existing, Factory());
    const UnitPtr result = Por::Util::BuildResult(Por::Util::BuildUnit(builder, *layer));
    ASSERT_TRUE(result.get());
    const UnitPtr expected = With(
        Comp(Prop("a", Val(U(7))), Prop("b", Arr(Val(U(8)), Val(U(2)))), Prop("c", Str(u"kept")), Prop("d", Nil())),
        "t", Nil());
    EXPECT_TRUE(Por::Util::UnitsEqual(*expected, *result));
}
