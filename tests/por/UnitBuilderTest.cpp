#include "UnitSamples.h"

#include "common/Text.h"
#include "por/ModuleError.h"
#include "por/UnitBuilder.h"
#include "serialization/UnitHash.h"
#include "por/ops/UnitAssignment.h"
#include "por/ops/UnitEquality.h"
#include "support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace Samples;
using Por::Util::UnitBuilder;
using Por::Util::UnitsEqual;

namespace
{
    typedef std::uint32_t U;

    // Sends events written as "C P:a u32:1 E T:t N E E": C composite, A array,
    // N nil, E end, P:name property, T:name trait, u32:n, s32:n, b:0|1, s:text.
    std::vector<std::string> Split(const std::string& events)
    {
        std::istringstream stream(events);
        std::vector<std::string> tokens;
        std::string token;
        while (stream >> token)
            tokens.push_back(token);
        return tokens;
    }

    void Send(UnitBuilder& builder, const std::vector<std::string>& tokens)
    {
        for (const std::string& token : tokens)
        {
            const std::size_t colon = token.find(':');
            const std::string tag = token.substr(0, colon);
            const std::string argument = colon == std::string::npos ? std::string() : token.substr(colon + 1);
            if (tag == "C")
                builder.Composite();
            else if (tag == "A")
                builder.Array();
            else if (tag == "N")
                builder.Nil();
            else if (tag == "E")
                builder.End();
            else if (tag == "P")
                builder.Property(Por::PropertyName(Common::WidenString(argument)));
            else if (tag == "T")
                builder.Trait(Por::PropertyName(Common::WidenString(argument)));
            else if (tag == "u32")
                builder.Value(static_cast<U>(std::stoul(argument)));
            else if (tag == "s32")
                builder.Value(static_cast<std::int32_t>(std::stol(argument)));
            else if (tag == "b")
                builder.Value(argument == "1");
            else if (tag == "s")
                builder.Value(Common::WidenString(argument));
            else
                throw std::invalid_argument("unknown event " + token);
        }
    }

    void Send(UnitBuilder& builder, const std::string& events) { Send(builder, Split(events)); }

    // The code of the ModuleError the events throw, 0 when none.
    std::uint32_t SendCatching(UnitBuilder& builder, const std::string& events)
    {
        try
        {
            Send(builder, events);
            return 0;
        }
        catch (const Por::ModuleError& error)
        {
            return error.GetCode();
        }
    }

    struct BuildCase
    {
        const char* events;
        std::function<UnitPtr()> expected;
    };

    struct OntoCase
    {
        const char* name;
        std::function<UnitPtr()> existing;
        const char* events;
        std::uint32_t error;
        // The existing unit afterwards; null: it is unchanged.
        std::function<UnitPtr()> expected;
    };

    void ExpectSameUnit(const Por::View::Unit& expected, const Por::View::Unit& actual, const char* what)
    {
        EXPECT_TRUE(UnitsEqual(expected, actual)) << what;
        EXPECT_EQ(Por::Util::CalculateUnitHash(expected), Por::Util::CalculateUnitHash(actual)) << what;
    }
}

TEST(UnitBuilderTest, EventsBuildTheUnitTheyDescribe)
{
    const BuildCase cases[] = {
        {"C P:a u32:1 E T:T N E E", [] { return With(Comp(Prop("a", Val(U(1)))), "T", Nil()); }},
        {"b:1 E", [] { return Val(true); }},
        {"b:1 b:0 u32:3 E", [] { return Val(true); }},
        {"A u32:1 E A E s:x T:t N E E E", [] { return Arr(Val(U(1)), Arr(), With(Str(u"x"), "t", Nil())); }},
        {"C P:b u32:1 E P:b u32:2 E E", [] { return Comp(Prop("b", Val(U(2)))); }},
        {"C P:b u32:1 E P:b s32:2 E E", nullptr},
        {"C P:a C P:x A N E E E P:b s:y E E",
            [] { return Comp(Prop("a", Comp(Prop("x", Arr(Nil())))), Prop("b", Str(u"y"))); }},
        {"N T:t u32:2 E T:t u32:1 E T:t u32:2 E E", [] { return With(With(Nil(), "t", Val(U(1))), "t", Val(U(2))); }},
        {"N T:t u32:1 T:u N E E E", [] { return With(Nil(), "t", With(Val(U(1)), "u", Nil())); }},
        {"u32:1 E u32:2 E", [] { return Val(U(2)); }},
    };
    for (const BuildCase& c : cases)
    {
        Por::Util::UnitAccumulator accumulator(Factory());
        if (!c.expected)
        {
            EXPECT_EQ(Por::kAssignDifferentTypesCode, SendCatching(accumulator, c.events)) << c.events;
            continue;
        }
        ASSERT_EQ(0U, SendCatching(accumulator, c.events)) << c.events;
        const UnitPtr result = accumulator.Result();
        ASSERT_TRUE(result.get()) << c.events;
        ExpectSameUnit(*c.expected(), *result, c.events);
        EXPECT_FALSE(accumulator.Result().get()) << c.events;
    }
}

TEST(UnitBuilderTest, ResultComesOnlyFromAClosedRoot)
{
    Por::Util::UnitAccumulator accumulator(Factory());
    EXPECT_FALSE(accumulator.Result().get());
    Send(accumulator, "C P:a N");
    EXPECT_FALSE(accumulator.Result().get());
    Send(accumulator, "E E");
    EXPECT_TRUE(accumulator.Result().get());

    // An extra End closes an empty root and drops a result not taken.
    Send(accumulator, "N E E");
    EXPECT_FALSE(accumulator.Result().get());
}

TEST(UnitBuilderTest, EventsOntoAnExistingUnit)
{
    const OntoCase cases[] = {
        {"a leaf property is assigned in place", [] { return Comp(Prop("a", Val(U(1)))); }, "P:a u32:2 E E", 0,
            [] { return Comp(Prop("a", Val(U(2)))); }},
        {"a leaf of another kind is refused", [] { return Comp(Prop("a", Val(U(1)))); }, "P:a s32:2 E E",
            Por::kAssignDifferentTypesCode, nullptr},
        {"a leaf onto a composite property changes nothing", [] { return Comp(Prop("a", Comp(Prop("x", Nil())))); },
            "P:a u32:5 E E", 0, nullptr},
        {"an array property is overwritten by position",
            [] { return Comp(Prop("a", Arr(Val(U(1)), Val(U(2)), Val(U(3))))); }, "P:a A u32:7 E u32:8 E E E", 0,
            [] { return Comp(Prop("a", Arr(Val(U(7)), Val(U(8)), Val(U(3))))); }},
        {"and then extended", [] { return Comp(Prop("a", Arr(Val(U(1)), Val(U(2)), Val(U(3))))); },
            "P:a A u32:7 E u32:8 E u32:9 E u32:10 E E E", 0,
            [] { return Comp(Prop("a", Arr(Val(U(7)), Val(U(8)), Val(U(9)), Val(U(10))))); }},
        {"elements over a leaf property are dropped", [] { return Comp(Prop("a", Val(U(1)))); },
            "P:a A u32:7 E u32:8 E E E", 0, nullptr},
        {"an array element of an overwritten array gets appended to",
            [] { return Comp(Prop("a", Arr(Arr(Val(U(1)))))); }, "P:a A A u32:2 E E E E", 0,
            [] { return Comp(Prop("a", Arr(Arr(Val(U(1)), Val(U(2)))))); }},
        {"composite elements are merged", [] { return Comp(Prop("a", Arr(Comp(Prop("x", Val(U(1))))))); },
            "P:a A C P:y N E E E E", 0,
            [] { return Comp(Prop("a", Arr(Comp(Prop("x", Val(U(1))), Prop("y", Nil()))))); }},
        {"a missing property is created", [] { return Comp(Prop("a", Val(U(1)))); }, "P:b s:new E E", 0,
            [] { return Comp(Prop("a", Val(U(1))), Prop("b", Str(u"new"))); }},
        {"nested composites are merged property by property",
            [] { return Comp(Prop("a", Comp(Prop("x", Val(U(1))), Prop("y", Val(U(2)))))); }, "P:a C P:y u32:9 E E E",
            0, [] { return Comp(Prop("a", Comp(Prop("x", Val(U(1))), Prop("y", Val(U(9)))))); }},
        {"a trait of another value goes beside", [] { return With(Comp(), "T", Val(U(1))); }, "T:T u32:2 E E", 0,
            [] { return With(With(Comp(), "T", Val(U(1))), "T", Val(U(2))); }},
        {"an equal trait is kept once", [] { return With(Comp(), "T", Val(U(1))); }, "T:T u32:1 E E", 0, nullptr},
        {"the root's own value event is ignored", [] { return Comp(Prop("a", Val(U(1)))); }, "u32:5 C N E", 0, nullptr},
    };
    for (const OntoCase& c : cases)
    {
        UnitPtr existing = c.existing();
        const Por::View::Unit* const identity = existing.get();
        const UnitPtr unchanged = c.existing();
        Por::Util::UnitAccumulator accumulator(existing, Factory());
        EXPECT_FALSE(existing.get()) << c.name;
        EXPECT_EQ(c.error, SendCatching(accumulator, c.events)) << c.name;
        if (c.error != 0)
            continue;
        const UnitPtr result = accumulator.Result();
        ASSERT_EQ(identity, result.get()) << c.name;
        ExpectSameUnit(c.expected ? *c.expected() : *unchanged, *result, c.name);
    }
}

TEST(UnitBuilderTest, UnitOntoAnArrayRootBecomesOneElement)
{
    UnitPtr existing = Arr(Val(U(1)));
    Por::Util::UnitAccumulator accumulator(existing, Factory());
    Send(accumulator, "A u32:5 E E");
    EXPECT_FALSE(accumulator.Result().get());
    Send(accumulator, "E");
    const UnitPtr result = accumulator.Result();
    ASSERT_TRUE(result.get());
    ExpectSameUnit(*Arr(Val(U(1)), Arr(Val(U(5)))), *result, "array root");
}

TEST(UnitBuilderTest, EventsOutOfOrderAreRefused)
{
    const struct
    {
        const char* events;
        std::uint32_t error;
    } cases[] = {
        {"P:a", Por::kNullUnitCode},
        {"T:t", Por::kNullUnitCode},
        {"C P:a T:t", Por::kNullUnitCode},
        {"C P:a P:b", Por::kNullUnitCode},
        {"C P:a E", Por::kNullUnitCode},
        {"C T:t E", Por::kNullUnitCode},
        {"u32:1 P:a", Por::kTypeMismatchCode},
        {"A P:a", Por::kTypeMismatchCode},
    };
    for (const auto& c : cases)
    {
        Por::Util::UnitAccumulator accumulator(Factory());
        EXPECT_EQ(c.error, SendCatching(accumulator, c.events)) << c.events;
        // The frames left behind are destroyed with the accumulator.
    }
}

TEST(UnitBuilderTest, ChainingFunctionsPassTheHandleOn)
{
    using namespace Por::Util;
    const Por::Guid guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    UnitBuilderPtr builder = BuildComposite(CreateUnitBuilder(Factory()));
    builder = BuildEnd(BuildValue(BuildProperty(builder, "b"), guid));
    builder = BuildEnd(BuildEmptyString(BuildProperty(builder, "a")));
    builder = BuildEnd(BuildNil(BuildTrait(builder, "t")));
    const UnitPtr result = BuildResult(BuildEnd(builder));
    ASSERT_TRUE(result.get());
    ExpectSameUnit(*With(Comp(Prop("a", Str(u"")), Prop("b", Val(guid))), "t", Nil()), *result, "chained");

    UnitPtr existing = Comp(Prop("a", Val(U(1))));
    const UnitBuilderPtr onto = CreateUnitBuilder(existing, Factory());
    EXPECT_FALSE(existing.get());
    const UnitPtr merged = BuildResult(BuildEnd(BuildEnd(BuildValue(BuildProperty(onto, "a"), U(4)))));
    ASSERT_TRUE(merged.get());
    ExpectSameUnit(*Comp(Prop("a", Val(U(4)))), *merged, "onto");
}

// Every allocation fails once; whatever the accumulator holds is freed with it.
TEST(UnitBuilderTest, FailedAllocationsLeakNothing)
{
    // Split in advance: a stream would swallow a failed allocation.
    const std::vector<std::string> events = Split("C P:a_long_property_name A u32:1 E s:some_longer_text E E "
                                                  "T:a_long_trait_name C P:k N E E P:a_long_property_name A u32:2 E "
                                                  "E E E");
    for (bool onto : {false, true})
    {
        bool done = false;
        for (std::size_t skip = 0; !done && skip < 1000; ++skip)
        {
            UnitPtr existing = Comp(Prop("a_long_property_name", Arr(Val(U(9)))));
            std::auto_ptr<Por::Util::UnitAccumulator> accumulator(
                onto ? new Por::Util::UnitAccumulator(existing, Factory()) : new Por::Util::UnitAccumulator(Factory()));
            try
            {
                TestSupport::AllocationFailureInjector failing(skip, 1);
                Send(*accumulator, events);
                done = true;
            }
            catch (const std::bad_alloc&)
            {
            }
            catch (const Common::Error& error)
            {
                ASSERT_EQ(0xFFF2U, error.GetCode());
            }
        }
        EXPECT_TRUE(done);
    }
}
