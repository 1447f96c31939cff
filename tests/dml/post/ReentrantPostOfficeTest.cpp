#include "dml/post/ReentrantPostOffice.h"

#include "async/ActionAdaptor.h"
#include "async/Errors.h"
#include "dml/store/Errors.h"
#include "dml/store/MemoryStoreSamples.h"
#include "standins/ExecutionService.h"
#include "standins/HostAsynchronizer.h"
#include "support/ErrorCode.h"
#include "support/ScriptedPostOffice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using namespace StoreSamples;
    using Host::ExecutionService;
    using TestSupport::ErrorIs;
    using TestSupport::RecordingHandler;
    using TestSupport::ScriptedPostOffice;
    using TestSupport::ScriptedResponse;

    std::string Text(const Por::View::Unit& object)
    {
        return std::to_string(Por::Util::GetUnitValue<std::uint32_t>(Por::Util::GetProperty(object, "n").GetUnit()));
    }

    UnitPtr N(std::uint32_t n) { return Comp(Prop("n", Val(n))); }

    // Where and what each client call saw; optionally throws on one object.
    struct CallLog
    {
        std::string text;
        std::vector<std::uint32_t> environments;
        std::uint32_t throwOn = 0;

        void Note(const std::string& entry, const Por::View::Unit& object)
        {
            text += entry + ";";
            environments.push_back(ExecutionService::GetCurrentEnvironmentId());
            if (throwOn && Text(object) == std::to_string(throwOn))
                throw Dml::MakeOperationNotSupportedError(0x99);
        }
    };

    class LoggingReader : public Dml::ReportReader
    {
    public:
        explicit LoggingReader(CallLog& log) : m_log(log) {}
        void Read(const Por::View::Unit& object) override { m_log.Note(Text(object), object); }

    private:
        CallLog& m_log;
    };

    class LoggingSubscriptionReader : public Dml::SubscriptionReader
    {
    public:
        explicit LoggingSubscriptionReader(CallLog& log) : m_log(log) {}
        void Appeared(const Por::View::Unit& object) override { m_log.Note("+" + Text(object), object); }
        void Changed(const Por::View::Unit& before, const Por::View::Unit& after) override
        {
            m_log.Note("~" + Text(before) + ">" + Text(after), after);
        }
        void Disappeared(const Por::View::Unit& object) override { m_log.Note("-" + Text(object), object); }

    private:
        CallLog& m_log;
    };

    Dml::ViewSpec Reentrant(bool on = true)
    {
        return Dml::ViewSpec(Share(Comp()), Share(Comp(Prop("ReentrantNotifications", Val(on)))));
    }

    // A reentrant post office over a scripted one, with the host
    // asynchronizer of a manually pumped service.
    struct ReentrantSetup
    {
        ReentrantSetup()
            : service(ExecutionService::Mode::Manual),
              host(service.GetHostAsynchronizer()),
              inner(new ScriptedPostOffice),
              owned(inner),
              office(owned, Factory(), &host)
        {
        }

        // Runs the queued host calls; how many there were.
        int Pump()
        {
            int runs = 0;
            while (service.RunOne())
                ++runs;
            return runs;
        }

        ExecutionService service;
        Host::HostAsynchronizer& host;
        ScriptedPostOffice* inner;
        std::auto_ptr<Dml::PostOffice> owned;
        Dml::ReentrantPostOffice office;
    };

    TEST(ReentrantPostOfficeTest, RequestsWithoutTheOptionPassUnchanged)
    {
        for (const bool withOptions : {false, true})
        {
            ReentrantSetup setup;
            setup.inner->Queue(ScriptedResponse({Share(N(1))}));
            setup.inner->Queue(ScriptedResponse({Share(N(2))}));
            const Dml::ViewSpec spec = withOptions ? Reentrant(false) : Dml::ViewSpec(Share(Comp()), SharedUnit());
            CallLog log;
            LoggingReader reader(log);
            EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return setup.office.Report(spec, reader, h); }).IsEmpty());
            std::auto_ptr<Dml::Subscription> subscription;
            EXPECT_TRUE(Done([&](Async::ActionHandler& h) {
                return setup.office.Subscribe(spec, reader, subscription, h);
            }).IsEmpty());
            EXPECT_EQ("1;2;", log.text);
            EXPECT_EQ(0U, setup.host.GetCallCount());
            // The inner subscription itself.
            EXPECT_FALSE(dynamic_cast<Dml::ReentrantPostOfficeImpl::SubscriptionAsynchronizer*>(subscription.get()));
            EXPECT_TRUE(subscription.get());
        }
    }

    TEST(ReentrantPostOfficeTest, ReportCallsTheReaderThroughTheHostWithCopiesInOrderThenTheHandler)
    {
        ReentrantSetup setup;
        // The scripted office lets its units go once it has reported them.
        setup.inner->Queue(ScriptedResponse({Share(N(1)), Share(N(2))}));
        CallLog log;
        LoggingReader reader(log);
        RecordingHandler handler;
        const JobPtr job = setup.office.Report(Reentrant(), reader, handler);
        ASSERT_TRUE(job);
        EXPECT_EQ("", log.text);
        // One call at a time: the second waits for the first.
        EXPECT_EQ(1U, setup.host.GetCallCount());

        EXPECT_TRUE(setup.service.RunOne());
        EXPECT_EQ("1;", log.text);
        EXPECT_FALSE(handler.IsCompleted());
        EXPECT_EQ(2U, setup.host.GetCallCount());
        EXPECT_TRUE(setup.service.RunOne());
        EXPECT_EQ("1;2;", log.text);
        EXPECT_EQ(1, handler.GetCount());
        EXPECT_TRUE(handler.GetResult().IsEmpty());
        EXPECT_EQ(0, setup.Pump());

        EXPECT_EQ(2U, setup.host.GetRunCount());
        EXPECT_EQ(std::vector<std::uint32_t>(2, setup.host.GetEnvironmentId()), log.environments);
        EXPECT_NE(ExecutionService::GetCurrentEnvironmentId(), setup.host.GetEnvironmentId());
    }

    TEST(ReentrantPostOfficeTest, SubscribeWrapsTheInnerSubscriptionWhoseReadsGoThroughTheHost)
    {
        ReentrantSetup setup;
        setup.inner->Queue(ScriptedResponse({Share(N(1))}));
        CallLog log;
        LoggingReader reader(log);
        std::auto_ptr<Dml::Subscription> subscription;
        RecordingHandler subscribed;
        const JobPtr job = setup.office.Subscribe(Reentrant(), reader, subscription, subscribed);
        EXPECT_EQ(1, setup.Pump());
        EXPECT_EQ(1, subscribed.GetCount());
        EXPECT_TRUE(subscribed.GetResult().IsEmpty());
        EXPECT_EQ("1;", log.text);
        ASSERT_TRUE(dynamic_cast<Dml::ReentrantPostOfficeImpl::SubscriptionAsynchronizer*>(subscription.get()));

        const std::shared_ptr<TestSupport::ScriptedSubscriptionState> state = setup.inner->GetLastSubscription();
        state->PushAppeared(*N(2));
        state->PushChanged(*N(2), *N(3));
        state->PushDisappeared(*N(3));
        CallLog changes;
        LoggingSubscriptionReader changeReader(changes);
        RecordingHandler read;
        const JobPtr readJob = subscription->Read(changeReader, read);
        EXPECT_EQ("", changes.text);
        EXPECT_EQ(3, setup.Pump());
        EXPECT_EQ("+2;~2>3;-3;", changes.text);
        EXPECT_EQ(1, read.GetCount());
        EXPECT_TRUE(read.GetResult().IsEmpty());
        EXPECT_EQ(std::vector<std::uint32_t>(3, setup.host.GetEnvironmentId()), changes.environments);

        // The wrapper owns the inner subscription.
        EXPECT_TRUE(state->IsAlive());
        subscription.reset();
        EXPECT_FALSE(state->IsAlive());
    }

    TEST(ReentrantPostOfficeTest, FailedSubscribeWithoutSubscriptionLeavesTheHolderEmpty)
    {
        ReentrantSetup setup;
        const Common::Error failure(0x52, 0xFC001B, "failed");
        setup.inner->Queue(ScriptedResponse({}, failure));
        CallLog log;
        LoggingReader reader(log);
        std::auto_ptr<Dml::Subscription> subscription;
        RecordingHandler subscribed;
        const JobPtr job = setup.office.Subscribe(Reentrant(), reader, subscription, subscribed);
        setup.Pump();
        // Under the asynchronizer's description of the failed reading.
        EXPECT_THAT(subscribed.GetResult(), TestSupport::ChainIs(Async::kDescriptionCode, 0xFC001B));
        EXPECT_FALSE(subscription.get());
    }

    // The refused call is the action's failure, which the asynchronizer
    // reports first; the consumer's own refusal of the next object is
    // AsyncReport's business (AsyncAdaptorsTest).
    TEST(ReentrantPostOfficeTest, RefusedHostCallEndsTheReportWithoutFurtherCalls)
    {
        ReentrantSetup setup;
        setup.host.SetRefusing(true);
        setup.inner->Queue(ScriptedResponse({Share(N(1)), Share(N(2)), Share(N(3))}));
        CallLog log;
        LoggingReader reader(log);
        RecordingHandler handler;
        const JobPtr job = setup.office.Report(Reentrant(), reader, handler);
        setup.Pump();
        ASSERT_EQ(1, handler.GetCount());
        EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(Host::HostAsynchronizer::kRefusedCode));
        EXPECT_EQ("", log.text);
        // No call was made for the objects after the refusal.
        EXPECT_EQ(1U, setup.host.GetCallCount());
        EXPECT_EQ(1U, setup.host.GetRefusedCount());
    }

    TEST(ReentrantPostOfficeTest, ReaderErrorFailsItsCall)
    {
        ReentrantSetup setup;
        setup.inner->Queue(ScriptedResponse({Share(N(1))}));
        CallLog log;
        log.throwOn = 1;
        LoggingReader reader(log);
        RecordingHandler handler;
        const JobPtr job = setup.office.Report(Reentrant(), reader, handler);
        setup.Pump();
        EXPECT_EQ("1;", log.text);
        EXPECT_THAT(
            handler.GetResult(), TestSupport::ChainIs(ErrorIs(Dml::kFailureCode, TestSupport::LineTagIs(0x99))));
    }

    TEST(ReentrantPostOfficeTest, OptionOfAnotherKindIsThrownBeforeAnythingStarts)
    {
        ReentrantSetup setup;
        const Dml::ViewSpec spec(Share(Comp()), Share(Comp(Prop("ReentrantNotifications", Val(1U)))));
        CallLog log;
        LoggingReader reader(log);
        RecordingHandler handler;
        EXPECT_EQ(0xFA000AU, TestSupport::CodeOf([&] { setup.office.Report(spec, reader, handler); }));
        EXPECT_FALSE(handler.IsCompleted());
        EXPECT_EQ(0U, setup.inner->GetRequestCount());
    }

    TEST(ReentrantPostOfficeTest, WithoutAsynchronizerTheOptionIsIgnored)
    {
        ScriptedPostOffice* inner = new ScriptedPostOffice;
        std::auto_ptr<Dml::PostOffice> owned(inner);
        Dml::ReentrantPostOffice office(owned, Factory(), nullptr);
        inner->Queue(ScriptedResponse({Share(N(4))}));
        CallLog log;
        LoggingReader reader(log);
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return office.Report(Reentrant(), reader, h); }).IsEmpty());
        EXPECT_EQ("4;", log.text);
    }

    TEST(ReentrantPostOfficeTest, InvalidObjectRegistryRefusesEveryChange)
    {
        Dml::InvalidObjectRegistry registry;
        const UnitPtr object = Comp(Prop("ID", Key(1)));
        const std::vector<std::function<JobPtr(Async::ActionHandler&)>> calls = {
            [&](Async::ActionHandler& h) { return registry.Register(*object, h); },
            [&](Async::ActionHandler& h) { return registry.Update(*object, *object, h); },
            [&](Async::ActionHandler& h) { return registry.Unregister(*object, h); },
        };
        for (const auto& call : calls)
        {
            RecordingHandler handler;
            EXPECT_FALSE(call(handler));
            EXPECT_THAT(handler.GetResult(),
                TestSupport::ChainIs(ErrorIs(
                    Dml::kFailureCode, TestSupport::CatalogueMessageIs(Common::Msg::DmlOperationNotSupported))));
        }
    }
}

namespace
{
    // The host still holds the calls of a report whose handle the caller
    // let go of; they run or are skipped into live objects, and the caller's
    // handler completes at most once.
    TEST(ReentrantPostOfficeTest, AReportDroppedAtAnyHostCallRunsIntoLiveObjects)
    {
        for (int dropAfter = 0; dropAfter < 3; ++dropAfter)
        {
            SCOPED_TRACE(dropAfter);
            ReentrantSetup setup;
            setup.inner->Queue(ScriptedResponse({Share(N(1)), Share(N(2)), Share(N(3))}));
            CallLog log;
            LoggingReader reader(log);
            RecordingHandler handler;
            JobPtr job = setup.office.Report(Reentrant(), reader, handler);
            for (int run = 0; run < dropAfter; ++run)
                EXPECT_TRUE(setup.service.RunOne());
            job.reset();
            setup.Pump();
            EXPECT_EQ(handler.GetCount(), 1);
        }
    }

    TEST(ReentrantPostOfficeTest, ASubscribeOrAReadDroppedAtAnyHostCallRunsIntoLiveObjects)
    {
        for (int dropAfter = 0; dropAfter < 3; ++dropAfter)
        {
            SCOPED_TRACE(dropAfter);
            ReentrantSetup setup;
            setup.inner->Queue(ScriptedResponse({Share(N(1)), Share(N(2))}));
            CallLog log;
            LoggingReader reader(log);
            std::auto_ptr<Dml::Subscription> subscription;
            RecordingHandler subscribed;
            JobPtr job = setup.office.Subscribe(Reentrant(), reader, subscription, subscribed);
            for (int run = 0; run < dropAfter; ++run)
                EXPECT_TRUE(setup.service.RunOne());
            job.reset();
            setup.Pump();
            EXPECT_EQ(subscribed.GetCount(), 1);
        }

        for (int dropAfter = 0; dropAfter < 3; ++dropAfter)
        {
            SCOPED_TRACE(dropAfter);
            ReentrantSetup setup;
            setup.inner->Queue(ScriptedResponse(std::vector<SharedUnit>()));
            CallLog log;
            LoggingReader reader(log);
            std::auto_ptr<Dml::Subscription> subscription;
            ASSERT_TRUE(Done([&](Async::ActionHandler& h) {
                return setup.office.Subscribe(Reentrant(), reader, subscription, h);
            }).IsEmpty());
            const std::shared_ptr<TestSupport::ScriptedSubscriptionState> state = setup.inner->GetLastSubscription();
            state->PushAppeared(*N(2));
            state->PushDisappeared(*N(2));
            CallLog changes;
            LoggingSubscriptionReader changeReader(changes);
            RecordingHandler read;
            JobPtr readJob = subscription->Read(changeReader, read);
            for (int run = 0; run < dropAfter; ++run)
                EXPECT_TRUE(setup.service.RunOne());
            readJob.reset();
            setup.Pump();
            EXPECT_EQ(read.GetCount(), 1);
        }
    }
}
