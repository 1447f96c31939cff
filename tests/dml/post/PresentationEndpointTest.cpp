/*
 * Tests the presentation endpoint, a message consumer that turns a message into one call on a
 * SubscriptionReader: Appeared, Changed or Disappeared, depending on which images are present. In
 * plain mode it passes keys and patches, in raw mode whole objects, and the view's options choose
 * between them. Errors and standard exceptions from the reader are traced together with the data
 * involved and delivery goes on, while memory exhaustion and foreign exceptions pass through to
 * the caller. The error text tests rebuild the expected message with Printed from the same
 * catalogue entries.
 */
#include "dml/triggers/ExtensionSamples.h"

#include "common/MessageCatalogue.h"
#include "common/MessageFormat.h"
#include "dml/post/PresentationEndpoint.h"
#include "por/ops/UnitDiff.h"
#include "por/ops/UnitMerge.h"
#include "support/AllocationFailure.h"
#include "support/ErrorCode.h"
#include "support/TraceCapture.h"

#include <boost/smart_ptr/bad_weak_ptr.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

using namespace ExtensionSamples;

namespace
{
    // Images share the key "a" and differ in score alone, so a before and an after image describe
    // one object that changed.
    UnitPtr Scored(std::int32_t score) { return Object(u"a", Prop("score", Val(score))); }

    SharedUnit Image(std::int32_t score) { return score < 0 ? SharedUnit() : Share(Scored(score)); }

    // Scores below 0 stand for an absent image.
    Dml::Message Change(std::int32_t before, std::int32_t after) { return Dml::Message(Image(before), Image(after)); }

    // The endpoint is given the reader by reference, so the tests declare the reader first and it
    // outlives the endpoint.
    std::auto_ptr<Async::ObjectConsumer<Dml::Message>> Endpoint(
        bool raw, Dml::SubscriptionReader& reader, const SharedUnit& selection = SharedUnit())
    {
        return Dml::CreatePresentationEndpoint(Dml::PresentationContext(selection, Factory(), raw), reader);
    }

    struct EndpointCase
    {
        bool raw;
        std::int32_t before;
        std::int32_t after;
        const char* kind; // empty: no call
    };

    const EndpointCase kEndpointCases[] = {
        {false, -1, 4, "Appeared"},
        {false, 3, 4, "Changed"},
        {false, 3, -1, "Disappeared"},
        {false, -1, -1, ""},
        {true, -1, 4, "Appeared"},
        {true, 3, 4, "Changed"},
        {true, 3, -1, "Disappeared"},
        {true, -1, -1, ""},
    };

    TEST(PresentationEndpoint, PresentsEachKindOfMessageAsOneCall)
    {
        for (const EndpointCase& c : kEndpointCases)
        {
            SCOPED_TRACE(std::string(c.raw ? "raw " : "plain ") + c.kind);
            RecordingSubscriptionReader reader;
            const Dml::Message message = Change(c.before, c.after);
            // The endpoint answers false even when it has made a call, so the answer says nothing
            // about whether the message was presented.
            EXPECT_FALSE(Endpoint(c.raw, reader)->Consume(message));
            if (!*c.kind)
            {
                EXPECT_TRUE(reader.calls.empty());
                continue;
            }
            ASSERT_EQ(reader.Kinds(), std::vector<std::string>{c.kind});
            const RecordingSubscriptionReader::Call& call = reader.calls[0];
            const UnitPtr key = PrimaryKey(Str(u"a"));
            // What the first argument must be. An appearance carries the whole after image in both
            // modes. For a change or a disappearance, raw mode passes the whole before image and
            // plain mode just the primary key, here the one built from "a".
            if (!message.before)
                EXPECT_UNIT(message.after.get(), call.first.get());
            else if (c.raw)
                EXPECT_UNIT(message.before.get(), call.first.get());
            else
                EXPECT_UNIT(key.get(), call.first.get());
            // A second argument exists for changes alone: the after image in raw mode, a patch in
            // plain mode.
            if (!message.before || !message.after)
                EXPECT_FALSE(call.second);
            else if (c.raw)
                EXPECT_UNIT(message.after.get(), call.second.get());
            else
            {
                // A patch from the before image to the after image.
                const UnitPtr merged = Por::Util::ApplyDiff(*message.before, *call.second, Factory());
                // Applies the patch to the before image and compares the result, so the test does
                // not depend on how the patch is laid out. For 3 to 4, merging must give the
                // object with score 4.
                EXPECT_UNIT(message.after.get(), merged.get());
            }
        }
    }

    TEST(PresentationEndpoint, TheOptionsChooseTheEndpoint)
    {
        struct OptionsCase
        {
            std::function<SharedUnit()> options;
            bool raw;
        };
        // Missing options, options without the property and an explicit false all mean plain mode;
        // raw mode has to be asked for with true.
        const OptionsCase cases[] = {
            {[] { return SharedUnit(); }, false},
            {[] { return Share(Comp()); }, false},
            {[] { return Share(Comp(Prop("FullObjectNotifications", Val(false)))); }, false},
            {[] { return Share(Comp(Prop("FullObjectNotifications", Val(true)))); }, true},
        };
        const SharedUnit selection = Share(Comp(Prop("score", Nil())));
        for (const OptionsCase& c : cases)
        {
            const Dml::PresentationContext context =
                Dml::MakePresentationContext(Dml::ViewSpec(selection, c.options()), Factory());
            // Compares the pointers: the context must hold the very selection that the view
            // specification was given.
            EXPECT_EQ(context.selection, selection);
            EXPECT_EQ(&context.factory, &Factory());
            EXPECT_EQ(context.fullObjects, c.raw);
            RecordingSubscriptionReader reader;
            Dml::CreatePresentationEndpoint(context, reader)->Consume(Change(3, 4));
            ASSERT_EQ(reader.calls.size(), 1U);
            // Shows that the flag takes effect and is not just stored: the first argument equals
            // the whole before image, score 3, in raw mode, while plain mode passes the key.
            EXPECT_EQ(Por::Util::UnitsEqual(*reader.calls[0].first, *Scored(3)), c.raw);
        }
        // An unsigned 1 is not accepted as true. A property of the wrong type raises an error
        // instead of falling back to plain mode.
        const SharedUnit notBoolean = Share(Comp(Prop("FullObjectNotifications", Val(1U))));
        EXPECT_EQ(
            TestSupport::CodeOf([&] { Dml::MakePresentationContext(Dml::ViewSpec(selection, notBoolean), Factory()); }),
            0xFA000AU);
    }

    enum class Failure
    {
        Error,
        BadWeakPtr,
        StdException,
        NoKey
    };

    // Throws from Changed; records the rest.
    class FailingReader : public RecordingSubscriptionReader
    {
    public:
        explicit FailingReader(Failure failure) : m_failure(failure) {}

        void Changed(const Por::View::Unit& key, const Por::View::Unit& patch) override
        {
            switch (m_failure)
            {
                case Failure::Error:
                    throw Common::Error(0x1122334455667788ULL, 0x123456, "reader failed");
                case Failure::BadWeakPtr:
                    throw boost::bad_weak_ptr();
                case Failure::StdException:
                    throw std::runtime_error("reader failed");
                // Throws nothing itself. In that case the images have no key, so the endpoint
                // fails before it gets this far.
                case Failure::NoKey:
                    break;
            }
            RecordingSubscriptionReader::Changed(key, patch);
        }

    private:
        Failure m_failure;
    };

    // Builds the expected error text. Each part is a catalogue text with the printed unit put in;
    // the parts are joined by line breaks, with none before the first or after the last, and the
    // whole goes into the outer text. The order of the parts matters, as the result is compared as
    // one string.
    Common::WString Printed(const std::vector<std::pair<std::uint32_t, const Por::View::Unit*>>& parts)
    {
        Common::WString input;
        for (const auto& part : parts)
        {
            if (!input.empty())
                input += u'\n';
            input += Core::FormatOneArgument(Common::GetMessageString(part.first), Por::Util::PrintUnit(*part.second));
        }
        return Core::FormatOneArgument(Common::GetMessageString(Common::Msg::DmlSubscriptionUpdateFailed), input);
    }

    TEST(PresentationEndpoint, WhatTheReaderThrowsIsTracedWithTheDataAndDeliveryGoesOn)
    {
        struct FailureCase
        {
            Failure failure;
            std::uint64_t tag;
            std::uint32_t text;
            // Error codes from the outermost error inwards. The first is the traced error and the
            // second the context with the data. A third appears when the failure was itself a
            // Common::Error, such as 0x123456; other exceptions have no code to add, so their
            // chains end after two.
            std::vector<std::uint32_t> chain;
        };
        const FailureCase cases[] = {
            {Failure::Error, 0x94113303B0A9C698ULL, Common::Msg::DmlSubscriptionUpdateError,
                {0xFC0022, 0xFC0022, 0x123456}},
            {Failure::BadWeakPtr, 0x94113303B0A9C69EULL, Common::Msg::DmlSubscriptionUpdateException,
                {0xFC0022, 0xFC0022}},
            {Failure::StdException, 0x94113303B0A9C6A3ULL, Common::Msg::DmlSubscriptionUpdateException,
                {0xFC0022, 0xFC0022}},
            // The key object is looked up inside the guard.
            {Failure::NoKey, 0x94113303B0A9C698ULL, Common::Msg::DmlSubscriptionUpdateError,
                {0xFC0022, 0xFC0022, 0xFC000A}},
        };
        const SharedUnit selection = Share(Comp(Prop("score", Nil())));
        for (const FailureCase& c : cases)
        {
            SCOPED_TRACE(static_cast<int>(c.failure));
            TestSupport::TraceCapture capture(true);
            FailingReader reader(c.failure);
            // These images are built without a key, so looking it up fails in plain mode and the
            // reader is not reached.
            const Dml::Message change = c.failure == Failure::NoKey
                ? Dml::Message(Share(Comp(Prop("score", Val(3)))), Share(Comp(Prop("score", Val(4)))))
                : Change(3, 4);
            const std::auto_ptr<Async::ObjectConsumer<Dml::Message>> endpoint = Endpoint(false, reader, selection);
            EXPECT_FALSE(endpoint->Consume(change));
            // A second message through the same endpoint shows that the failure left it usable.
            // Appeared is not overridden, so this call is recorded, and it is the only one in the
            // list.
            EXPECT_FALSE(endpoint->Consume(Change(-1, 5)));
            EXPECT_EQ(reader.Kinds(), std::vector<std::string>{"Appeared"});

            const std::vector<TestSupport::CapturedTrace> traces = capture.Take();
            // One failed message gives one trace, and the successful message after it adds none.
            ASSERT_EQ(traces.size(), 1U);
            EXPECT_EQ(traces[0].level, 4);
            const Common::Error& outer = traces[0].error;
            EXPECT_THAT(outer, TestSupport::ChainIs(c.chain));
            EXPECT_EQ(outer.GetLineTag(), c.tag);
            EXPECT_EQ(outer.GetMessage(), Common::GetMessageString(c.text));
            // The data sits in the error directly below the traced one, which puts it between the
            // general text and whatever the reader threw.
            const Common::Error context = outer.GetSubError();
            EXPECT_EQ(context.GetLineTag(), 0x94113303B0A9C673ULL);
            // This is a parameter stored in the context error and is separate from the level 4 at
            // which the trace was written.
            EXPECT_EQ(context.GetNumberParameter("TraceLevel"), 1U);
            // The expected order is the selection, then the after image, then the before image.
            EXPECT_EQ(context.GetMessage(),
                Printed({{Common::Msg::DmlSubscriptionViewSpecification, selection.get()},
                    {Common::Msg::DmlSubscriptionDataAfter, change.after.get()},
                    {Common::Msg::DmlSubscriptionDataBefore, change.before.get()}}));
        }
    }

    TEST(PresentationEndpoint, OtherExceptionsPassThrough)
    {
        class IntThrower : public RecordingSubscriptionReader
        {
        public:
            // An int is neither a Common::Error nor derived from std::exception, so the endpoint
            // must let it out, and without a trace.
            void Appeared(const Por::View::Unit&) override { throw 7; }
        };
        TestSupport::TraceCapture capture(true);
        IntThrower reader;
        EXPECT_THROW(Endpoint(true, reader)->Consume(Change(-1, 4)), int);
        EXPECT_TRUE(capture.Take().empty());
    }

    // Memory that runs out while a change is presented loses the change: the
    // endpoint lets it go on to the queue the message came from, untraced,
    // whether the diff or the reader ran out.
    TEST(PresentationEndpoint, RunningOutOfMemoryPassesThrough)
    {
        class OutOfMemory : public RecordingSubscriptionReader
        {
        public:
            // std::bad_alloc derives from std::exception, so the handling of standard exceptions
            // would swallow it unless it were let through separately.
            void Appeared(const Por::View::Unit&) override { throw std::bad_alloc(); }
        };
        for (const bool raw : {false, true})
        {
            SCOPED_TRACE(raw ? "raw" : "plain");
            TestSupport::TraceCapture capture(true);
            OutOfMemory reader;
            EXPECT_THROW(Endpoint(raw, reader)->Consume(Change(-1, 4)), std::bad_alloc);
            RecordingSubscriptionReader quiet;
            const std::auto_ptr<Async::ObjectConsumer<Dml::Message>> endpoint = Endpoint(false, quiet);
            // Built before the injector starts, so that the failing allocation is one made by the
            // endpoint and not by the test's own images.
            const Dml::Message change = Change(3, 4);
            {
                // The first allocation of the patch fails.
                TestSupport::AllocationFailureInjector failing(0, 1);
                EXPECT_THROW(endpoint->Consume(change), std::bad_alloc);
            }
            // The patch could not be built, so the reader must not have been called with half a
            // change, and nothing may have been traced.
            EXPECT_TRUE(quiet.Kinds().empty());
            EXPECT_TRUE(capture.Take().empty());
        }
    }

    TEST(PresentationEndpoint, TheContextTextListsOnlyWhatIsThere)
    {
        const SharedUnit selection = Share(Comp(Prop("score", Nil())));
        const Dml::Message changed = Change(3, 4);
        const Dml::Message gone = Change(3, -1);
        // Without a selection its part is left out altogether, with no empty heading; the next
        // checks do the same for a missing after image and for a message without images.
        EXPECT_EQ(Dml::MakeSubscriptionUpdateError(SharedUnit(), changed).GetMessage(),
            Printed({{Common::Msg::DmlSubscriptionDataAfter, changed.after.get()},
                {Common::Msg::DmlSubscriptionDataBefore, changed.before.get()}}));
        EXPECT_EQ(Dml::MakeSubscriptionUpdateError(SharedUnit(), gone).GetMessage(),
            Printed({{Common::Msg::DmlSubscriptionDataBefore, gone.before.get()}}));
        EXPECT_EQ(Dml::MakeSubscriptionUpdateError(selection, Dml::Message()).GetMessage(),
            Printed({{Common::Msg::DmlSubscriptionViewSpecification, selection.get()}}));
        const Common::Error error = Dml::MakeSubscriptionUpdateError(SharedUnit(), gone);
        EXPECT_EQ(error.GetCode(), 0xFC0022U);
        // Built directly, the context error has nothing below it. In the traced failures the
        // reader's own error takes this place.
        EXPECT_TRUE(error.GetSubError().IsEmpty());
        // The texts themselves, as the catalogue holds them.
        EXPECT_EQ(Dml::MakeSubscriptionUpdateError(SharedUnit(), Dml::Message()).GetMessage(),
            u"DML: Failed to update the subscriptions with the following input:\n");
        EXPECT_EQ(Core::FormatOneArgument(Common::GetMessageString(Common::Msg::DmlSubscriptionDataBefore), u"x"),
            u"Data before:\n x");
    }
}
