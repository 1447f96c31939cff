// Jobs let go of by their callers at every point: nothing completes into
// freed memory, and the caller's handler completes exactly once.

#include "async/Errors.h"
#include "async/Gateway.h"
#include "async/HeldJob.h"
#include "async/LifeCycle.h"
#include "async/StepComposition.h"
#include "support/AllocationFailure.h"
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

    // What a held job keeps: the test watches when it goes.
    struct Kept
    {
        explicit Kept(int value) : value(value) {}
        int value;
    };

    JobPtr StartHeld(Async::Action& action, RecordingHandler& client, boost::weak_ptr<Kept>* watch = nullptr)
    {
        return Async::HeldJob::Start<Kept>(
            client,
            [&](const boost::shared_ptr<Kept>& kept, Async::ActionHandler& h) {
                if (watch)
                    *watch = kept;
                return action.Execute(h);
            },
            7);
    }

    JobPtr StartThroughForwarder(Async::Action& action, RecordingHandler& client)
    {
        return Async::HeldJob::StartThrough<Forwarder>(
            client, [&](const boost::shared_ptr<Forwarder>&, Async::ActionHandler& h) { return action.Execute(h); },
            client);
    }

    // Let go of while it runs, the job is cancelled and its caller still
    // hears once: the cancel's result, or the operation's own when the
    // cancel came too late. What it keeps lives until that completion.
    TEST(HeldJob, ADroppedJobIsCancelledAndStillCompletesItsCallerOnce)
    {
        for (const bool honourCancel : {false, true})
        {
            SCOPED_TRACE(honourCancel);
            ManualAction action(honourCancel);
            RecordingHandler client;
            boost::weak_ptr<Kept> watch;
            StartHeld(action, client, &watch).reset();
            EXPECT_EQ(action.GetCancelCount(), 1);
            if (honourCancel)
            {
                EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(ErrorIs(Async::kCancelledCode)));
            }
            else
            {
                EXPECT_FALSE(client.IsCompleted());
                EXPECT_FALSE(watch.expired());
                EXPECT_TRUE(action.Complete(Common::Error(0x31, 0xFC0025)));
                EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(ErrorIs(0xFC0025)));
            }
            EXPECT_EQ(client.GetCount(), 1);
            EXPECT_TRUE(watch.expired());
        }
    }

    // A job that nothing else holds runs on after its last handle has gone,
    // until it has completed.
    TEST(HeldJob, TheRunningJobLivesUntilItsCompletion)
    {
        RecordingHandler client;
        Async::ActionHandler* started = nullptr;
        boost::weak_ptr<TestSupport::RecordingJob> watch;
        JobPtr handle = Async::HeldJob::Start<Async::EmptyData>(
            client, [&](const boost::shared_ptr<Async::EmptyData>&, Async::ActionHandler& h) {
                started = &h;
                const boost::shared_ptr<TestSupport::RecordingJob> job(new TestSupport::RecordingJob);
                watch = job;
                return job;
            });
        handle.reset();
        ASSERT_FALSE(watch.expired());
        EXPECT_EQ(watch.lock()->GetCancelCount(), 1);
        started->Complete(Common::Error());
        EXPECT_TRUE(watch.expired());
        EXPECT_TRUE(client.GetResult().Succeeded());
        EXPECT_EQ(client.GetCount(), 1);
    }

    TEST(HeldJob, AHeldJobCompletesItsCallerOnceAndItsHandleThenCancelsNothing)
    {
        ManualAction action;
        RecordingHandler client;
        JobPtr handle = StartThroughForwarder(action, client);
        ASSERT_TRUE(handle);
        EXPECT_TRUE(action.Complete(Common::Error(0x31, 0xFC0025)));
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(ErrorIs(0xFC0025)));
        handle->Cancel();
        handle.reset();
        EXPECT_EQ(action.GetCancelCount(), 1) << "the caller's own cancel reaches the completed job";
        EXPECT_EQ(client.GetCount(), 1);
    }

    // Over inside its start, an operation leaves no handle, and what it kept
    // goes at once. One that returned no job but goes on still has what it
    // keeps until it completes.
    TEST(HeldJob, AnOperationOverInsideItsStartKeepsNothing)
    {
        TestSupport::SyncAction done(Common::Error(0x31, 0xFC0025));
        RecordingHandler client;
        boost::weak_ptr<Kept> watch;
        JobPtr handle = StartHeld(done, client, &watch);
        EXPECT_FALSE(handle);
        EXPECT_EQ(handle.use_count(), 0);
        EXPECT_TRUE(watch.expired());
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(ErrorIs(0xFC0025)));

        ManualAction later(false, false);
        RecordingHandler laterClient;
        handle = StartHeld(later, laterClient, &watch);
        EXPECT_FALSE(handle);
        EXPECT_FALSE(watch.expired());
        EXPECT_FALSE(laterClient.IsCompleted());
        EXPECT_TRUE(later.Complete());
        EXPECT_EQ(laterClient.GetCount(), 1);
        EXPECT_TRUE(watch.expired());
    }

    // Every allocation of the start failing in turn: the caller hears once,
    // 0xFFF2 when the operation could not start, and nothing is thrown.
    TEST(HeldJob, MemoryRunningOutCompletesTheCallerWithOutOfMemory)
    {
        for (std::size_t skip = 0;; ++skip)
        {
            SCOPED_TRACE(skip);
            ManualAction action(true);
            RecordingHandler client;
            JobPtr handle;
            std::size_t failures = 0;
            {
                TestSupport::AllocationFailureInjector failing(skip, 1);
                EXPECT_NO_THROW(handle = StartThroughForwarder(action, client));
                failures = failing.GetFailures();
            }
            if (client.IsCompleted())
            {
                EXPECT_FALSE(handle);
                EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(ErrorIs(Common::kOutOfMemoryCode)));
            }
            else
            {
                ASSERT_TRUE(handle);
                handle.reset();
                EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(ErrorIs(Async::kCancelledCode)));
            }
            EXPECT_EQ(client.GetCount(), 1);
            if (failures == 0)
                break;
        }

        // A start that itself runs out of memory.
        RecordingHandler client;
        const JobPtr handle = Async::HeldJob::Start<Kept>(
            client, [](const boost::shared_ptr<Kept>&, Async::ActionHandler&) -> JobPtr { throw std::bad_alloc(); },
            1);
        EXPECT_FALSE(handle);
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(ErrorIs(Common::kOutOfMemoryCode)));
        EXPECT_EQ(client.GetCount(), 1);
    }

    // The module's own client, withdrawn by its owner on the way out, hears
    // nothing; the job is still kept until its completion. Inside that
    // completion a withdrawal returns at once.
    TEST(HeldJob, AWithdrawnOwnClientHearsNothing)
    {
        ManualAction action;
        RecordingHandler client;
        boost::weak_ptr<Kept> watch;
        JobPtr handle = StartHeld(action, client, &watch);
        Async::HeldJob::Withdraw(handle);
        handle.reset();
        EXPECT_EQ(action.GetCancelCount(), 0) << "a withdrawn job has no one to cancel for";
        EXPECT_FALSE(watch.expired());
        EXPECT_TRUE(action.Complete());
        EXPECT_FALSE(client.IsCompleted());
        EXPECT_TRUE(watch.expired());

        ManualAction inner;
        struct WithdrawingClient : Async::ActionHandler
        {
            void Complete(const Common::Error&) override
            {
                ++count;
                Async::HeldJob::Withdraw(*handle);
            }
            JobPtr* handle = nullptr;
            int count = 0;
        } own;
        handle = Async::HeldJob::Start<Kept>(
            own, [&](const boost::shared_ptr<Kept>&, Async::ActionHandler& h) { return inner.Execute(h); }, 1);
        own.handle = &handle;
        EXPECT_TRUE(inner.Complete());
        EXPECT_EQ(own.count, 1);
        Async::HeldJob::Withdraw(JobPtr());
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
