// Jobs let go of by their callers at every point: nothing completes into
// freed memory, and the caller's handler completes at most once.

#include "async/Errors.h"
#include "async/Gateway.h"
#include "async/LifeCycle.h"
#include "async/StepComposition.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"

#include <gmock/gmock.h>

#include <boost/make_shared.hpp>

namespace
{
    using TestSupport::ErrorIs;
    using TestSupport::ManualAction;
    using TestSupport::RecordingHandler;

    typedef boost::shared_ptr<Async::Job> JobPtr;

    // A handle whose release cancels the job, as a reader's read handle does.
    JobPtr CancelOnRelease(const JobPtr& job)
    {
        return JobPtr(job.get(), [job](Async::Job*) { job->Cancel(); });
    }

    // The operation's handler, kept by the life-cycle job, forwards to the
    // caller's.
    class Forwarder : public Async::ActionHandler
    {
    public:
        explicit Forwarder(Async::ActionHandler& client) : m_client(client) {}
        void Complete(const Common::Error& result) override { m_client.Complete(result); }

    private:
        Async::ActionHandler& m_client;
    };

    TEST(LifeCycleJob, ACancelMadeByTheReleaseCompletesIntoTheKeptData)
    {
        ManualAction action(true);
        RecordingHandler client;
        JobPtr handle;
        {
            const boost::shared_ptr<Forwarder> forwarder = boost::make_shared<Forwarder>(client);
            handle = Async::Detail::MakeLifeCycleJob(CancelOnRelease(action.Execute(*forwarder)), forwarder);
        }
        handle.reset();
        EXPECT_EQ(action.GetCancelCount(), 1);
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(ErrorIs(Async::kCancelledCode)));
    }

    JobPtr StartThroughForwarder(ManualAction& action, RecordingHandler& client)
    {
        const boost::shared_ptr<Forwarder> forwarder = boost::make_shared<Forwarder>(client);
        return Async::Detail::StartLifeCycleJob(
            forwarder, *forwarder, [&](Async::ActionHandler& h) { return action.Execute(h); });
    }

    TEST(LifeCycleJob, TheKeptDataLivesUntilALateCompletionAndTheDroppedCallerHearsNothing)
    {
        for (const bool honourCancel : {false, true})
        {
            SCOPED_TRACE(honourCancel);
            ManualAction action(honourCancel);
            RecordingHandler client;
            StartThroughForwarder(action, client).reset();
            EXPECT_EQ(action.GetCancelCount(), 1);
            EXPECT_EQ(action.Complete(), !honourCancel);
            EXPECT_FALSE(client.IsCompleted());
        }
    }

    TEST(LifeCycleJob, AHeldJobCompletesItsCallerOnceAndItsHandleThenCancelsNothing)
    {
        ManualAction action;
        RecordingHandler client;
        JobPtr handle = StartThroughForwarder(action, client);
        ASSERT_TRUE(handle);
        EXPECT_TRUE(action.Complete(Common::Error(0x31, 0xFC0025)));
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(ErrorIs(0xFC0025)));
        handle.reset();
        EXPECT_EQ(action.GetCancelCount(), 0);
        EXPECT_EQ(client.GetCount(), 1);
    }

    // Over inside its start, an operation leaves nothing to withdraw: no
    // handle, and the data goes at once. One that returned no job but goes
    // on still has its data kept until it completes.
    TEST(LifeCycleJob, AnOperationOverInsideItsStartKeepsNothing)
    {
        TestSupport::SyncAction done(Common::Error(0x31, 0xFC0025));
        RecordingHandler client;
        boost::weak_ptr<Forwarder> watch;
        JobPtr handle;
        {
            const boost::shared_ptr<Forwarder> forwarder = boost::make_shared<Forwarder>(client);
            watch = forwarder;
            handle = Async::Detail::StartLifeCycleJob(
                forwarder, *forwarder, [&](Async::ActionHandler& h) { return done.Execute(h); });
        }
        EXPECT_FALSE(handle);
        EXPECT_EQ(handle.use_count(), 0);
        EXPECT_TRUE(watch.expired());
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(ErrorIs(0xFC0025)));

        ManualAction later(false, false);
        RecordingHandler laterClient;
        handle = Async::Detail::StartLifeCycleJobThrough<Forwarder>(
            [&](Async::ActionHandler& h) { return later.Execute(h); }, laterClient);
        EXPECT_EQ(handle.use_count(), 1) << "the handle that withdraws the client";
        EXPECT_FALSE(laterClient.IsCompleted());
        EXPECT_TRUE(later.Complete());
        EXPECT_EQ(laterClient.GetCount(), 1);
        handle.reset();
        EXPECT_EQ(later.GetCancelCount(), 0);
    }

    // Two steps on actions the test completes.
    class TwoManualSteps : public Async::BaseMethodComposition<TwoManualSteps>
    {
    public:
        TwoManualSteps(ManualAction& first, ManualAction& second) : m_first(first), m_second(second) {}

        JobPtr FirstStep(Async::ActionHandler& handler) override { return m_first.Execute(handler); }
        JobPtr SecondStep(Async::ActionHandler& handler) override { return m_second.Execute(handler); }
        Descriptor SecondDescriptor() override { return Descriptor(&TwoManualSteps::SecondStep, nullptr); }

    private:
        ManualAction& m_first;
        ManualAction& m_second;
    };

    TEST(CompositionLifetime, ADroppedCompositionRunsItsStepsToTheEndAndCompletesItsClientOnce)
    {
        for (int dropAt = 0; dropAt < 2; ++dropAt)
        {
            SCOPED_TRACE(dropAt);
            ManualAction first;
            ManualAction second;
            RecordingHandler client;
            boost::shared_ptr<TwoManualSteps> job = boost::make_shared<TwoManualSteps>(first, second);
            const boost::weak_ptr<TwoManualSteps> watch = job;
            job->Start(client);
            if (dropAt == 0)
                job.reset();
            ASSERT_TRUE(first.Complete());
            job.reset();
            EXPECT_FALSE(watch.expired());
            ASSERT_TRUE(second.Complete(Common::Error(0x31, 0xFC0025)));
            EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(ErrorIs(0xFC0025)));
            EXPECT_EQ(client.GetCount(), 1);
            EXPECT_TRUE(watch.expired());
        }
    }

    struct CountedCall
    {
        int* calls;
        JobPtr operator()(Async::ActionHandler& handler) const
        {
            ++*calls;
            return Async::CompleteWithSuccess(handler);
        }
    };

    // The request of a dropped job is granted into the job, which lives on.
    TEST(CompositionLifetime, AGatewayJobDroppedWhileItsCaptureWaitsIsGrantedIntoALiveJob)
    {
        std::auto_ptr<Async::Gateway::Flag> holder;
        Async::Gateway gateway(holder);
        int calls = 0;
        RecordingHandler client;
        boost::shared_ptr<Async::Detail::GatewayJob<CountedCall>> job =
            boost::make_shared<Async::Detail::GatewayJob<CountedCall>>(CountedCall{&calls});
        job->Start(gateway, &Async::Gateway::Capture, client);
        job.reset();
        EXPECT_FALSE(client.IsCompleted());
        holder.reset();
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(client.GetResult().Succeeded());
        EXPECT_EQ(client.GetCount(), 1);
    }
}
