#include "dml/post/LayerSamples.h"

#include "async/Errors.h"
#include "dml/store/Errors.h"
#include "dml/store/ObjectIdentity.h"
#include "por/ModuleError.h"
#include "por/ops/UnitDiff.h"
#include "support/ErrorCode.h"
#include "support/ScriptedPostOffice.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace LayerSamples;

namespace
{
    UnitPtr Tasks() { return Comp(Prop("kind", Str(u"task"))); }

    // Five tasks stored, a counting post office over the server post office.
    struct CountingSetup : ServerSetup
    {
        CountingSetup()
        {
            for (std::uint32_t id = 1; id <= 5; ++id)
                EXPECT_TRUE(Store(Task(id, 0, 0, 0)).IsEmpty());
            std::auto_ptr<Dml::PostOffice> inner = TakeRecorder();
            office.reset(new Dml::Server::CountingPostOffice(inner, Factory()));
        }

        Common::Error Unregister(std::uint32_t id)
        {
            const SharedUnit key = Share(Key(id));
            return Waited([&](Async::ActionHandler& h) { return gateway->Unregister(*key, h); });
        }

        Common::Error Grow(std::uint32_t id)
        {
            const SharedUnit key = Share(Key(id));
            const SharedUnit patch =
                Share(Por::Util::MakePackedDiff(*Task(id, 0, 0, 0), *Task(id, 0, 0, 1), Factory()));
            return Waited([&](Async::ActionHandler& h) { return gateway->Update(*key, *patch, h); });
        }

        Common::Error Subscribe(const Dml::ViewSpec& spec, CopyReader& snapshot)
        {
            return Done([&](Async::ActionHandler& h) { return office->Subscribe(spec, snapshot, subscription, h); });
        }

        Common::Error Read(NotificationReader& changes)
        {
            return Done([&](Async::ActionHandler& h) { return subscription->Read(changes, h); });
        }

        std::unique_ptr<Dml::Server::CountingPostOffice> office;
        std::auto_ptr<Dml::Subscription> subscription;
    };

    TEST(CountingPostOfficeTest, CountChangesOncePerReadByItsNetChange)
    {
        for (const bool fullObjects : {true, false})
        {
            SCOPED_TRACE(fullObjects ? "full objects" : "key and diff");
            CountingSetup setup;
            const SharedUnit options = Share(Counted(Comp(Prop("FullObjectNotifications", Val(fullObjects)))));
            const Por::View::Unit& counterTemplate = Dml::Query::GetCounterObjectTemplate(*options);
            CopyReader snapshot;
            ASSERT_TRUE(setup.Subscribe(Dml::ViewSpec(Share(Tasks()), options), snapshot).IsEmpty());
            ASSERT_EQ(1U, snapshot.objects.size());
            EXPECT_EQ(5U, Dml::Query::GetCounterValue(*snapshot.objects[0]));
            ASSERT_TRUE(setup.subscription.get());

            // Three appear, one changes, one goes.
            for (std::uint32_t id = 6; id <= 8; ++id)
                ASSERT_TRUE(setup.Store(Task(id, 0, 0, 0)).IsEmpty());
            ASSERT_TRUE(setup.Grow(2).IsEmpty());
            ASSERT_TRUE(setup.Unregister(1).IsEmpty());
            NotificationReader changes;
            ASSERT_TRUE(setup.Read(changes).IsEmpty());
            ASSERT_EQ(1U, changes.calls.size());
            EXPECT_EQ('~', changes.calls[0].kind);
            const UnitPtr five = Dml::Query::MakeCounterObject(5, counterTemplate, Factory());
            const UnitPtr seven = Dml::Query::MakeCounterObject(7, counterTemplate, Factory());
            if (fullObjects)
            {
                EXPECT_EQ(0, Por::Util::CompareUnits(*five, *changes.calls[0].first));
                EXPECT_EQ(0, Por::Util::CompareUnits(*seven, *changes.calls[0].second));
            }
            else
            {
                EXPECT_EQ(0, Por::Util::CompareUnits(Dml::GetKeyObject(counterTemplate), *changes.calls[0].first));
                EXPECT_EQ(0,
                    Por::Util::CompareUnits(
                        *Por::Util::MakePackedDiff(*five, *seven, Factory()), *changes.calls[0].second));
            }

            // One more and one less: nothing to tell.
            ASSERT_TRUE(setup.Store(Task(9, 0, 0, 0)).IsEmpty());
            ASSERT_TRUE(setup.Unregister(9).IsEmpty());
            NotificationReader none;
            ASSERT_TRUE(setup.Read(none).IsEmpty());
            EXPECT_TRUE(none.calls.empty());

            // The next change is told from 7.
            ASSERT_TRUE(setup.Unregister(2).IsEmpty());
            NotificationReader less;
            ASSERT_TRUE(setup.Read(less).IsEmpty());
            ASSERT_EQ(1U, less.calls.size());
            if (fullObjects)
            {
                EXPECT_EQ(6U, Dml::Query::GetCounterValue(*less.calls[0].second));
            }
        }
    }

    TEST(CountingPostOfficeTest, RequestsWithoutCounterPassUnchanged)
    {
        CountingSetup setup;
        const SharedUnit plain = Share(Comp(Prop("FullObjectNotifications", Val(true))));
        const Dml::ViewSpec specs[] = {
            Dml::ViewSpec(Share(Tasks()), SharedUnit()), Dml::ViewSpec(Share(Tasks()), plain)};
        for (const Dml::ViewSpec& spec : specs)
        {
            CopyReader snapshot;
            ASSERT_TRUE(setup.Subscribe(spec, snapshot).IsEmpty());
            EXPECT_EQ(5U, snapshot.objects.size());
        }
        ASSERT_TRUE(setup.Store(Task(6, 0, 0, 0)).IsEmpty());
        NotificationReader changes;
        ASSERT_TRUE(setup.Read(changes).IsEmpty());
        EXPECT_EQ("+6;", changes.Text());

        // A counted Report is the store's answer.
        CopyReader counted;
        const Dml::ViewSpec spec(Share(Tasks()), Share(Counted()));
        ASSERT_TRUE(Done([&](Async::ActionHandler& h) { return setup.office->Report(spec, counted, h); }).IsEmpty());
        ASSERT_EQ(1U, counted.objects.size());
        EXPECT_EQ(6U, Dml::Query::GetCounterValue(*counted.objects[0]));
        const std::vector<Request> requests = setup.recorder->Requests();
        ASSERT_EQ(3U, requests.size());
        EXPECT_FALSE(requests[0].optionsHandle);
        EXPECT_EQ(plain, requests[1].optionsHandle);
        EXPECT_EQ(spec.options, requests[2].optionsHandle);
        EXPECT_FALSE(requests[2].subscribe);
    }

    TEST(CountingPostOfficeTest, NoCounterObjectFailsTheSubscribe)
    {
        TestSupport::ScriptedPostOffice* scripted = new TestSupport::ScriptedPostOffice;
        std::auto_ptr<Dml::PostOffice> inner(scripted);
        Dml::Server::CountingPostOffice office(inner, Factory());
        CopyReader snapshot;
        std::auto_ptr<Dml::Subscription> subscription;
        const Dml::ViewSpec spec(Share(Tasks()), Share(Counted()));
        const Common::Error result =
            Done([&](Async::ActionHandler& h) { return office.Subscribe(spec, snapshot, subscription, h); });
        EXPECT_THAT(result,
            TestSupport::ChainIs(TestSupport::ErrorIs(Dml::kFailureCode,
                TestSupport::CatalogueMessageIs(Common::Msg::DmlCounterNotObtained), TestSupport::TraceLevelRecordIs(1),
                TestSupport::HasNoCause())));
        // The holder keeps what the inner office put there.
        ASSERT_TRUE(subscription.get());
        NotificationReader changes;
        scripted->GetLastSubscription()->PushAppeared(*Task(1, 0, 0, 0));
        ASSERT_TRUE(Done([&](Async::ActionHandler& h) { return subscription->Read(changes, h); }).IsEmpty());
        EXPECT_EQ("+1;", changes.Text());
    }

    TEST(CountingPostOfficeTest, ChangesOfTheInnerSubscriptionAreNotCounted)
    {
        TestSupport::ScriptedPostOffice* scripted = new TestSupport::ScriptedPostOffice;
        std::auto_ptr<Dml::PostOffice> inner(scripted);
        Dml::Server::CountingPostOffice office(inner, Factory());
        const SharedUnit options = Share(Counted(Comp(Prop("FullObjectNotifications", Val(true)))));
        const SharedUnit counter =
            Share(Dml::Query::MakeCounterObject(2, Dml::Query::GetCounterObjectTemplate(*options), Factory()));
        scripted->Queue(TestSupport::ScriptedResponse(std::vector<SharedUnit>{counter}));
        CopyReader snapshot;
        std::auto_ptr<Dml::Subscription> subscription;
        ASSERT_TRUE(Done([&](Async::ActionHandler& h) {
            return office.Subscribe(Dml::ViewSpec(Share(Tasks()), options), snapshot, subscription, h);
        }).IsEmpty());
        ASSERT_EQ(1U, snapshot.objects.size());

        const std::shared_ptr<TestSupport::ScriptedSubscriptionState> state = scripted->GetLastSubscription();
        state->PushChanged(*Key(1), *Task(1, 0, 0, 1));
        state->PushDisappeared(*Key(1));
        NotificationReader changes;
        ASSERT_TRUE(Done([&](Async::ActionHandler& h) { return subscription->Read(changes, h); }).IsEmpty());
        ASSERT_EQ(1U, changes.calls.size());
        EXPECT_EQ(2U, Dml::Query::GetCounterValue(*changes.calls[0].first));
        EXPECT_EQ(1U, Dml::Query::GetCounterValue(*changes.calls[0].second));

        // A failed inner Read is passed on after the change it saw.
        state->PushDisappeared(*Key(2));
        state->SetHoldReads(true);
        NotificationReader failed;
        TestSupport::RecordingHandler handler;
        const JobPtr job = subscription->Read(failed, handler);
        const Common::Error failure(0x1234, 0x654321);
        ASSERT_TRUE(state->ReleaseHeldRead(failure));
        EXPECT_EQ(failure.GetRecord(), handler.GetResult().GetRecord());
        ASSERT_EQ(1U, failed.calls.size());
        EXPECT_EQ(0U, Dml::Query::GetCounterValue(*failed.calls[0].second));
    }

    // Throws out of Changed, as told.
    class ThrowingReader : public NotificationReader
    {
    public:
        enum Kind
        {
            Error,
            Standard,
            Unknown
        };

        explicit ThrowingReader(Kind kind) : m_kind(kind) {}

        void Changed(const Por::View::Unit&, const Por::View::Unit&) override
        {
            if (m_kind == Error)
                throw Common::Error(0x4242, 0xFC0025);
            if (m_kind == Standard)
                throw std::runtime_error("reader failed");
            throw 7;
        }

    private:
        Kind m_kind;
    };

    // The subscriber's handler hears the read's result although its reader
    // threw; the throw is traced at level 4 and the change is told again.
    TEST(CountingPostOfficeTest, AReaderThrowingFromTheCountNoticeIsTracedAndTheReadCompletes)
    {
        struct Case
        {
            ThrowingReader::Kind kind;
            std::uint32_t tracedCode;
        };
        const Case cases[] = {{ThrowingReader::Error, Async::kOperationErrorCode},
            {ThrowingReader::Standard, Async::kOperationStdExceptionCode},
            {ThrowingReader::Unknown, Async::kOperationUnknownExceptionCode}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(static_cast<int>(c.kind));
            CountingSetup setup;
            const SharedUnit options = Share(Counted(Comp(Prop("FullObjectNotifications", Val(true)))));
            CopyReader snapshot;
            ASSERT_TRUE(setup.Subscribe(Dml::ViewSpec(Share(Tasks()), options), snapshot).IsEmpty());
            ASSERT_TRUE(setup.Store(Task(6, 0, 0, 0)).IsEmpty());

            TestSupport::TraceLevelScope level(4);
            TestSupport::TraceCapture capture(true);
            ThrowingReader throwing(c.kind);
            TestSupport::RecordingHandler handler;
            const JobPtr job = setup.subscription->Read(throwing, handler);
            ASSERT_TRUE(handler.IsCompleted());
            EXPECT_TRUE(handler.GetResult().IsEmpty());
            const std::vector<TestSupport::CapturedTrace> traces = capture.Take();
            ASSERT_EQ(traces.size(), 1U);
            EXPECT_EQ(traces[0].level, 4);
            EXPECT_THAT(traces[0].error, TestSupport::ErrorIs(c.tracedCode));

            // The subscriber never learnt of 6: the next notice starts from 5.
            ASSERT_TRUE(setup.Store(Task(7, 0, 0, 0)).IsEmpty());
            NotificationReader again;
            ASSERT_TRUE(setup.Read(again).IsEmpty());
            ASSERT_EQ(1U, again.calls.size());
            EXPECT_EQ(5U, Dml::Query::GetCounterValue(*again.calls[0].first));
            EXPECT_EQ(7U, Dml::Query::GetCounterValue(*again.calls[0].second));
        }
    }

    // A waiting Read let go of is cancelled: the subscriber's handler hears
    // the cancel at once, its reader nothing, and a later Read tells the
    // change.
    TEST(CountingPostOfficeTest, AWaitingReadDroppedIsCancelled)
    {
        CountingSetup setup;
        const SharedUnit options = Share(Counted(Comp(Prop("FullObjectNotifications", Val(true)))));
        CopyReader snapshot;
        ASSERT_TRUE(setup.Subscribe(Dml::ViewSpec(Share(Tasks()), options), snapshot).IsEmpty());
        NotificationReader dropped;
        TestSupport::RecordingHandler handler;
        {
            const JobPtr job = setup.subscription->Read(dropped, handler);
            EXPECT_FALSE(handler.IsCompleted());
        }
        EXPECT_THAT(handler.GetResult(),
            TestSupport::ChainIs(TestSupport::DescriptionIs(0xE99C72EEF836F2D4ULL, Common::Msg::DmlServerViewPendingReadJob),
                Async::kCancelledCode));
        EXPECT_EQ(handler.GetCount(), 1);
        ASSERT_TRUE(setup.Store(Task(6, 0, 0, 0)).IsEmpty());
        EXPECT_TRUE(dropped.calls.empty());
        NotificationReader changes;
        ASSERT_TRUE(setup.Read(changes).IsEmpty());
        ASSERT_EQ(1U, changes.calls.size());
        EXPECT_EQ(6U, Dml::Query::GetCounterValue(*changes.calls[0].second));
    }

    TEST(CountingPostOfficeTest, OptionErrorsAreThrownBeforeAnythingIsSubscribed)
    {
        struct Case
        {
            const char* name;
            std::function<UnitPtr()> options;
            std::uint32_t code;
        };
        const Case cases[] = {
            {"no template", [] { return Comp(Prop("Counter", Comp())); }, Por::kElementNotFoundCode},
            {"template without key",
                [] { return Comp(Prop("Counter", Comp(Prop("CounterObjectTemplate", Comp(Prop("a", Val(1))))))); },
                Dml::kObjectIdentificationNotFoundCode},
            {"full objects not a bool", [] { return Counted(Comp(Prop("FullObjectNotifications", Val(1)))); },
                Por::kTypeMismatchCode},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            TestSupport::ScriptedPostOffice* scripted = new TestSupport::ScriptedPostOffice;
            std::auto_ptr<Dml::PostOffice> inner(scripted);
            Dml::Server::CountingPostOffice office(inner, Factory());
            CopyReader snapshot;
            std::auto_ptr<Dml::Subscription> subscription;
            TestSupport::RecordingHandler handler;
            const Dml::ViewSpec spec(Share(Tasks()), Share(c.options()));
            EXPECT_EQ(c.code, TestSupport::CodeOf([&] { office.Subscribe(spec, snapshot, subscription, handler); }));
            EXPECT_FALSE(handler.IsCompleted());
            EXPECT_EQ(0U, scripted->GetRequestCount());
        }
    }
}
