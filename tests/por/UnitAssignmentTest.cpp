#include "UnitSamples.h"

#include "common/MessageCatalogue.h"
#include "por/ModuleError.h"
#include "por/UnitCopy.h"
#include "serialization/UnitHash.h"
#include "por/ops/UnitAssignment.h"
#include "por/ops/UnitEquality.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

using namespace Samples;
using Por::Util::AssignUnit;
using Por::Util::CalculateUnitHash;
using Por::Util::UnitsEqual;

namespace
{
    const std::uint32_t kProperties = Por::kAssignDifferentPropertiesCode;
    const std::uint32_t kTypes = Por::kAssignDifferentTypesCode;
    const std::uint32_t kTraits = Por::kAssignDifferentTraitsCode;

    // The code of the ModuleError the assignment throws, 0 when it succeeds.
    std::uint32_t Assign(Por::Construction::Unit& destination, const Por::View::Unit& source)
    {
        try
        {
            AssignUnit(destination, source, Factory());
            return 0;
        }
        catch (const Por::ModuleError& error)
        {
            return error.GetCode();
        }
    }

    // A unit of the kind; different `n` give different values.
    UnitPtr OfKind(std::uint32_t kind, std::uint8_t n)
    {
        switch (kind)
        {
            case Por::Kind::Nil:
                return Nil();
            case Por::Kind::Bool:
                return Val(n % 2 == 1);
            case Por::Kind::UInt8:
                return Val(static_cast<unsigned char>(n));
            case Por::Kind::Int8:
                return Val(static_cast<signed char>(-n));
            case Por::Kind::UInt16:
                return Val(static_cast<unsigned short>(n));
            case Por::Kind::Int16:
                return Val(static_cast<short>(-n));
            case Por::Kind::UInt32:
                return Val(std::uint32_t(n));
            case Por::Kind::Int32:
                return Val(std::int32_t(-n));
            case Por::Kind::UInt64:
                return Val(static_cast<unsigned long long>(n));
            case Por::Kind::Int64:
                return Val(static_cast<long long>(-n));
            case Por::Kind::Double:
                return Val(n + 0.5);
            case Por::Kind::Bytes:
                return Val(Por::ByteVector(n, n));
            case Por::Kind::Guid:
                return Val(Por::Guid{n, n, n, {n, n, n, n, n, n, n, n}});
            case Por::Kind::String:
                return Str(Common::WString(n, u'x'));
            case Por::Kind::Error:
                return Err(0x50000 + n, "sample");
            case Por::Kind::Array:
                return Arr(Val(std::uint32_t(n)));
            default:
                return Comp(Prop("p", Val(std::uint32_t(n))));
        }
    }

    struct Shape
    {
        const char* name;
        std::function<UnitPtr()> destination;
        std::function<UnitPtr()> source;
        std::uint32_t error;
        // The destination afterwards, when the assignment succeeds.
        std::function<UnitPtr()> expected;
    };
}

TEST(UnitAssignmentTest, LeafOfTheSameKindTakesTheSourcesValueAndKeepsItsTraits)
{
    for (std::uint32_t kind = Por::Kind::Nil; kind < Por::Kind::Array; ++kind)
    {
        const UnitPtr destination = With(OfKind(kind, 1), "extra", Nil());
        const Por::View::Unit* const identity = destination.get();
        const UnitPtr source = OfKind(kind, 2);
        ASSERT_EQ(0U, Assign(*destination, *source)) << kind;
        EXPECT_EQ(identity, destination.get());
        EXPECT_TRUE(UnitsEqual(*destination, *With(OfKind(kind, 2), "extra", Nil()))) << kind;
    }
}

TEST(UnitAssignmentTest, EveryPairOfDifferentKindsIsRefusedUnchanged)
{
    for (std::uint32_t left = Por::Kind::Nil; left < Por::Kind::None; ++left)
        for (std::uint32_t right = Por::Kind::Nil; right < Por::Kind::None; ++right)
        {
            if (left == right)
                continue;
            const UnitPtr destination = OfKind(left, 1);
            const Por::Util::UnitHash before = CalculateUnitHash(*destination);
            EXPECT_EQ(kTypes, Assign(*destination, *OfKind(right, 1))) << left << " <- " << right;
            EXPECT_EQ(before, CalculateUnitHash(*destination)) << left << " <- " << right;
        }
}

TEST(UnitAssignmentTest, ShapesAndTheirOutcomes)
{
    typedef std::uint32_t U;
    const Shape shapes[] = {
        {"nil onto nil", [] { return Nil(); }, [] { return Nil(); }, 0, [] { return Nil(); }},
        {"source trait missing on the destination", [] { return Val(U(1)); },
            [] { return With(Val(U(2)), "t", Nil()); }, kTraits, nullptr},
        {"source trait with another value", [] { return With(Val(U(1)), "t", Val(U(1))); },
            [] { return With(Val(U(2)), "t", Val(U(2))); }, kTraits, nullptr},
        {"traits are tested before kinds", [] { return Val(U(1)); }, [] { return With(Str(u"x"), "t", Nil()); },
            kTraits, nullptr},
        {"matching traits pass", [] { return With(With(Val(U(1)), "t", Nil()), "u", Nil()); },
            [] { return With(Val(U(2)), "t", Nil()); }, 0,
            [] { return With(With(Val(U(2)), "t", Nil()), "u", Nil()); }},
        {"an array is replaced whole, traits and kinds of its elements included",
            [] { return Arr(Val(U(1)), Val(U(2)), Val(U(3)), Val(U(4)), Val(U(5))); },
            [] { return Arr(Str(u"a"), With(Str(u"b"), "e", Nil()), Arr(Nil())); }, 0,
            [] { return Arr(Str(u"a"), With(Str(u"b"), "e", Nil()), Arr(Nil())); }},
        {"an empty array empties the destination", [] { return Arr(Val(U(1)), Val(U(2))); }, [] { return Arr(); }, 0,
            [] { return Arr(); }},
        {"a subset of properties: the others keep their values",
            [] { return Comp(Prop("a", Val(U(1))), Prop("b", Str(u"old")), Prop("c", Val(true))); },
            [] { return Comp(Prop("b", Str(u"new"))); }, 0,
            [] { return Comp(Prop("a", Val(U(1))), Prop("b", Str(u"new")), Prop("c", Val(true))); }},
        {"a property the destination lacks, after one that would be written", [] { return Comp(Prop("a", Val(U(1)))); },
            [] { return Comp(Prop("a", Val(U(2))), Prop("z", Nil())); }, kProperties, nullptr},
        {"properties in the source's order: a of another kind before b missing",
            [] { return Comp(Prop("a", Val(U(1)))); }, [] { return Comp(Prop("a", Str(u"x")), Prop("b", Nil())); },
            kTypes, nullptr},
        {"a nested kind mismatch after a writable property",
            [] { return Comp(Prop("a", Val(U(1))), Prop("b", Comp(Prop("c", Comp(Prop("d", Val(U(1)))))))); },
            [] { return Comp(Prop("a", Val(U(2))), Prop("b", Comp(Prop("c", Comp(Prop("d", Val(1LL))))))); }, kTypes,
            nullptr},
        {"a nested trait the destination's property lacks",
            [] { return Comp(Prop("a", Val(U(1))), Prop("b", Comp(Prop("c", Val(U(1)))))); },
            [] { return Comp(Prop("a", Val(U(2))), Prop("b", Comp(Prop("c", With(Val(U(2)), "t", Nil()))))); }, kTraits,
            nullptr},
        {"nested composites are updated in depth",
            [] { return Comp(Prop("a", Comp(Prop("b", Val(U(1))), Prop("k", Val(U(7)))))); },
            [] { return Comp(Prop("a", Comp(Prop("b", Val(U(2)))))); }, 0,
            [] { return Comp(Prop("a", Comp(Prop("b", Val(U(2))), Prop("k", Val(U(7)))))); }},
        {"an array inside a composite is replaced", [] { return Comp(Prop("a", Arr(Val(U(1))))); },
            [] { return Comp(Prop("a", Arr(Val(U(8)), Val(U(9))))); }, 0,
            [] { return Comp(Prop("a", Arr(Val(U(8)), Val(U(9))))); }},
        {"an empty string and an empty byte vector empty the destination",
            [] { return Comp(Prop("s", Str(u"text")), Prop("v", Val(Por::ByteVector(3, 1)))); },
            [] { return Comp(Prop("s", Str(u"")), Prop("v", Val(Por::ByteVector()))); }, 0,
            [] { return Comp(Prop("s", Str(u"")), Prop("v", Val(Por::ByteVector()))); }},
    };
    for (const Shape& shape : shapes)
    {
        const UnitPtr destination = shape.destination();
        const Por::Util::UnitHash before = CalculateUnitHash(*destination);
        EXPECT_EQ(shape.error, Assign(*destination, *shape.source())) << shape.name;
        if (shape.error != 0)
            EXPECT_EQ(before, CalculateUnitHash(*destination)) << shape.name;
        else
            EXPECT_EQ(CalculateUnitHash(*shape.expected()), CalculateUnitHash(*destination)) << shape.name;
    }
}

TEST(UnitAssignmentTest, DoublesPassBitForBit)
{
    const std::uint64_t nanBits = 0x7FF8000000000ABCULL;
    double nan;
    std::memcpy(&nan, &nanBits, sizeof nan);
    for (double value : {nan, -0.0})
    {
        const UnitPtr destination = Val(1.0);
        ASSERT_EQ(0U, Assign(*destination, *Val(value)));
        const double result = Por::Util::GetUnitValue<double>(*destination);
        EXPECT_EQ(0, std::memcmp(&result, &value, sizeof value));
    }
}

TEST(UnitAssignmentTest, ErrorValueSharesTheSourcesChain)
{
    Common::Error cause(0x11, 0x40006, "cause");
    Common::Error error(0x22, 0x5000A, u"outer");
    error.SetSubError(cause);
    const UnitPtr destination = Err(0x40002, "old");
    const UnitPtr source = Val(error);
    ASSERT_EQ(0U, Assign(*destination, *source));
    const Common::Error& assigned = Por::Util::GetUnitValue<Common::Error>(*destination);
    EXPECT_EQ(Por::Util::GetUnitValue<Common::Error>(*source).GetRecord(), assigned.GetRecord());
    EXPECT_EQ(0x40006U, assigned.GetSubError().GetCode());
}

TEST(UnitAssignmentTest, RefusalsCarryTheirCatalogueTextsAndTraceLevel)
{
    const struct
    {
        std::function<UnitPtr()> destination;
        std::function<UnitPtr()> source;
        std::uint32_t code;
        std::uint32_t message;
    } refusals[] = {
        {[] { return Comp(); }, [] { return Comp(Prop("p", Nil())); }, kProperties,
            Common::Msg::PorAssignDifferentProperties},
        {[] { return Nil(); }, [] { return Comp(); }, kTypes, Common::Msg::PorAssignDifferentTypes},
        {[] { return Nil(); }, [] { return With(Nil(), "t", Nil()); }, kTraits, Common::Msg::PorAssignDifferentTraits},
    };
    for (const auto& refusal : refusals)
    {
        const UnitPtr destination = refusal.destination();
        try
        {
            AssignUnit(*destination, *refusal.source(), Factory());
            ADD_FAILURE() << "no error for " << std::hex << refusal.code;
        }
        catch (const Por::ModuleError& error)
        {
            EXPECT_EQ(refusal.code, error.GetCode());
            EXPECT_EQ(Common::WString(Common::GetMessageText(refusal.message)), error.GetMessage());
            EXPECT_EQ(1U, error.GetNumberParameter("TraceLevel"));
            EXPECT_STREQ("TraceLevel,$module", error.GetParameterNames());
            EXPECT_TRUE(error.GetSubError().IsEmpty());
        }
    }
}

// Clearing the destination array would free the source's elements before they are read.
TEST(UnitAssignmentDeathTest, SourceInsideTheDestinationIsCaughtInDebugBuilds)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the check is an assertion, which NDEBUG compiles out";
#else
    const UnitPtr destination = Arr(Arr(Val(std::uint32_t(1))));
    class Pick : public Por::ItemProcessor<const Por::View::Unit>
    {
    public:
        bool Process(const Por::View::Unit& unit) override
        {
            picked = &unit;
            return true;
        }

        const Por::View::Unit* picked = nullptr;
    } element;
    ArrayOf(*destination).At(0, static_cast<Por::ItemProcessor<const Por::View::Unit>&>(element));
    ASSERT_TRUE(element.picked);
    EXPECT_DEATH(AssignUnit(*destination, *destination, Factory()), "source lies inside the destination");
    EXPECT_DEATH(AssignUnit(*destination, *element.picked, Factory()), "source lies inside the destination");
#endif
}
