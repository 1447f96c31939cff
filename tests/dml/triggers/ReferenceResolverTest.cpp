#include "dml/triggers/ResolverSamples.h"

#include "async/Errors.h"
#include "common/MessageCatalogue.h"
#include "dml/store/Errors.h"
#include "por/TypedAccess.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ResolverSamples;

namespace
{
    UnitPtr I64(std::int64_t value) { return Val(value); }
    UnitPtr Placeholder(UnitPtr unit, UnitPtr offset) { return With(std::move(unit), "TimeNowOffset", std::move(offset)); }

    // What the office below the resolver was asked with a selection.
    struct TimeNowCase
    {
        const char* name;
        std::function<UnitPtr()> selection;
        std::function<UnitPtr()> expected;
    };

    TEST(ReferenceResolverTimeNowTest, PlaceholdersBecomeNowPlusOffsetBelowTheSelection)
    {
        const std::int64_t max = std::numeric_limits<std::int64_t>::max();
        const std::int64_t min = std::numeric_limits<std::int64_t>::min();
        const std::vector<TimeNowCase> cases = {
            {"zero with -3600", [] { return Comp(Prop("t", Placeholder(I64(0), I64(-3600)))); },
                [] { return Comp(Prop("t", I64(kNow - 3600))); }},
            {"the old value is not read", [] { return Comp(Prop("t", Placeholder(I64(77), I64(5)))); },
                [] { return Comp(Prop("t", I64(kNow + 5))); }},
            {"other traits stay", [] { return Comp(Prop("t", With(Placeholder(I64(0), I64(1)), "Less", Nil()))); },
                [] { return Comp(Prop("t", With(I64(kNow + 1), "Less", Nil()))); }},
            {"a 32-bit unit is left alone",
                [] { return Comp(Prop("t", Placeholder(Val(std::int32_t(0)), I64(1)))); },
                [] { return Comp(Prop("t", Placeholder(Val(std::int32_t(0)), I64(1)))); }},
            {"a string offset only drops the trait", [] { return Comp(Prop("t", Placeholder(I64(12), Str(u"-1")))); },
                [] { return Comp(Prop("t", I64(12))); }},
            {"inside a trait's value",
                [] {
                    return Comp(Prop("t", With(Nil(), "Between",
                                              Comp(Prop("From", Placeholder(I64(0), I64(-60))), Prop("To", Placeholder(I64(0), I64(0)))))));
                },
                [] { return Comp(Prop("t", With(Nil(), "Between", Comp(Prop("From", I64(kNow - 60)), Prop("To", I64(kNow)))))); }},
            {"inside a join's selection",
                [] {
                    return Comp(Prop("group", With(Nil(), "JoinById",
                                                  Comp(Prop("seen", With(Nil(), "Greater",
                                                                        Placeholder(I64(0), I64(-86400))))))));
                },
                [] {
                    return Comp(
                        Prop("group", With(Nil(), "JoinById", Comp(Prop("seen", With(Nil(), "Greater", I64(kNow - 86400)))))));
                }},
            {"the sum saturates upwards", [&] { return Comp(Prop("t", Placeholder(I64(0), I64(max)))); },
                [&] { return Comp(Prop("t", I64(max))); }},
            {"the most negative offset", [&] { return Comp(Prop("t", Placeholder(I64(0), I64(min)))); },
                [&] { return Comp(Prop("t", I64(kNow + min))); }},
        };
        for (const TimeNowCase& test : cases)
        {
            SCOPED_TRACE(test.name);
            ResolverStack stack;
            Collected reader;
            EXPECT_TRUE(stack.ReportAll(test.selection(), reader).IsEmpty());
            ASSERT_EQ(1u, stack.recording.calls.size());
            EXPECT_UNIT(test.expected().get(), stack.recording.calls[0].specification.selection.get());
        }
    }

    TEST(ReferenceResolverTimeNowTest, RequestWithoutPlaceholdersPassesUnchanged)
    {
        ResolverStack stack;
        ASSERT_TRUE(stack.Store(Task(u"t1", u"p1")).IsEmpty());
        // The options are not searched.
        const SharedUnit selection = Share(Comp(Prop("kind", Str(u"task"))));
        const SharedUnit options = Share(Comp(Prop("x", Placeholder(I64(0), I64(1)))));
        Collected reader;
        TestSupport::RecordingHandler handler;
        stack.resolver->Report(Dml::ViewSpec(selection, options), reader, handler);
        EXPECT_TRUE(handler.GetResult().IsEmpty());
        ASSERT_EQ(1u, stack.recording.calls.size());
        const RecordingOffice::Call& call = stack.recording.calls[0];
        EXPECT_EQ(selection.get(), call.specification.selection.get());
        EXPECT_EQ(options.get(), call.specification.options.get());
        EXPECT_EQ(&reader, call.reader);
        EXPECT_EQ(&handler, call.handler);
        EXPECT_EQ(1u, reader.objects.size());

        std::auto_ptr<Dml::Subscription> holder;
        TestSupport::RecordingHandler subscribed;
        stack.resolver->Subscribe(Dml::ViewSpec(selection, options), reader, holder, subscribed);
        EXPECT_TRUE(subscribed.GetResult().IsEmpty());
        ASSERT_EQ(2u, stack.recording.calls.size());
        EXPECT_EQ(selection.get(), stack.recording.calls[1].specification.selection.get());
        EXPECT_EQ(&holder, stack.recording.calls[1].holder);
        EXPECT_EQ(&subscribed, stack.recording.calls[1].handler);
        EXPECT_TRUE(holder.get());
    }

    TEST(ReferenceResolverTimeNowTest, TwoPlaceholdersOnOneUnitThrowBeforeAnythingIsSent)
    {
        ResolverStack stack;
        UnitPtr twice = Placeholder(Placeholder(I64(0), I64(1)), I64(2));
        const Dml::ViewSpec spec(Share(Comp(Prop("t", std::move(twice)))), SharedUnit());
        Collected reader;
        TestSupport::RecordingHandler handler;
        EXPECT_EQ(0xFA001Cu, TestSupport::CodeOf([&] { stack.resolver->Report(spec, reader, handler); }));
        EXPECT_FALSE(handler.IsCompleted());
        EXPECT_TRUE(stack.recording.calls.empty());
    }

    TEST(ReferenceResolverTimeNowTest, WithoutAClockTheSystemTimeIsRead)
    {
        GatewaySamples::PostOfficeSetup setup;
        std::auto_ptr<Dml::PostOffice> inner(new RecordingOffice(setup.office));
        const Dml::ReferenceResolver resolver(inner, Factory());
        EXPECT_GT(resolver.Now(), 1700000000LL);
    }
}
