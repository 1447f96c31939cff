#include "standins/HostAsynchronizer.h"

#include "async/Errors.h"
#include "standins/ExecutionService.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using Host::ExecutionService;
    using Host::HostAsynchronizer;
    using TestSupport::RecordingHandler;

    // Notes where it ran; completes with a fixed code, or leaves the
    // completion to the test.
    class NotingAction : public Async::Action
    {
    public:
        NotingAction(
            std::atomic<int>& runs, std::atomic<std::uint32_t>& environment, Async::ActionHandler** held = nullptr)
            : m_runs(runs), m_environment(environment), m_held(held)
        {
        }

        boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
        {
            ++m_runs;
            m_environment = ExecutionService::GetCurrentEnvironmentId();
            if (m_held)
                *m_held = &handler;
            else
                handler.Complete(Common::Error(1, 0x88, "ran"));
            return boost::shared_ptr<Async::Job>();
        }

    private:
        std::atomic<int>& m_runs;
        std::atomic<std::uint32_t>& m_environment;
        Async::ActionHandler** m_held;
    };

    TEST(HostAsynchronizerTest, HandedOutOnlyOnRequest)
    {
        ExecutionService service(ExecutionService::Mode::Manual);
        EXPECT_EQ(nullptr, service.GetAsynchronizer());
        service.SetAsynchronizerEnabled(true);
        EXPECT_EQ(&service.GetHostAsynchronizer(), service.GetAsynchronizer());
        service.SetAsynchronizerEnabled(false);
        EXPECT_EQ(nullptr, service.GetAsynchronizer());
    }

    TEST(HostAsynchronizerTest, RunsEachActionInItsOwnContextAndCompletesWithItsResult)
    {
        for (const ExecutionService::Mode mode : {ExecutionService::Mode::Manual, ExecutionService::Mode::ThreadPool})
        {
            ExecutionService service(mode, 2);
            HostAsynchronizer& host = service.GetHostAsynchronizer();
            std::atomic<int> runs{0};
            std::atomic<std::uint32_t> environment{0};
            std::auto_ptr<Async::Action> action(new NotingAction(runs, environment));
            RecordingHandler handler;
            const boost::shared_ptr<Async::Job> job = host.Execute(action, handler);
            EXPECT_FALSE(action.get());
            EXPECT_TRUE(job);
            if (mode == ExecutionService::Mode::Manual)
            {
                EXPECT_EQ(0, runs.load());
                EXPECT_TRUE(service.RunOne());
            }
            ASSERT_TRUE(handler.WaitForCompletion());
            EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(0x88U));
            EXPECT_EQ(1, runs.load());
            EXPECT_EQ(host.GetEnvironmentId(), environment.load());
            EXPECT_EQ(1U, host.GetCallCount());
            EXPECT_EQ(1U, host.GetRunCount());
            ASSERT_TRUE(service.WaitIdle());
        }
    }

    TEST(HostAsynchronizerTest, ActionCompletingLaterCompletesTheHandlerThen)
    {
        ExecutionService service(ExecutionService::Mode::Manual);
        std::atomic<int> runs{0};
        std::atomic<std::uint32_t> environment{0};
        Async::ActionHandler* held = nullptr;
        std::auto_ptr<Async::Action> action(new NotingAction(runs, environment, &held));
        RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job = service.GetHostAsynchronizer().Execute(action, handler);
        EXPECT_TRUE(service.RunOne());
        ASSERT_TRUE(held);
        EXPECT_FALSE(handler.IsCompleted());
        held->Complete(Common::Error());
        EXPECT_EQ(1, handler.GetCount());
        EXPECT_TRUE(handler.GetResult().IsEmpty());
    }

    TEST(HostAsynchronizerTest, RefusalLeavesTheActionAndFailsTheHandler)
    {
        ExecutionService service(ExecutionService::Mode::Manual);
        HostAsynchronizer& host = service.GetHostAsynchronizer();
        host.SetRefusing(true);
        std::atomic<int> runs{0};
        std::atomic<std::uint32_t> environment{0};
        std::auto_ptr<Async::Action> action(new NotingAction(runs, environment));
        RecordingHandler handler;
        EXPECT_FALSE(host.Execute(action, handler));
        EXPECT_TRUE(action.get());
        EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(HostAsynchronizer::kRefusedCode));
        EXPECT_FALSE(service.RunOne());
        EXPECT_EQ(0, runs.load());
        EXPECT_EQ(1U, host.GetCallCount());
        EXPECT_EQ(1U, host.GetRefusedCount());
    }

    TEST(HostAsynchronizerTest, CancelledOrStoppedBeforeTheRunNeverRuns)
    {
        std::atomic<int> runs{0};
        std::atomic<std::uint32_t> environment{0};
        RecordingHandler cancelled;
        RecordingHandler stopped;
        {
            ExecutionService service(ExecutionService::Mode::Manual);
            std::auto_ptr<Async::Action> first(new NotingAction(runs, environment));
            const boost::shared_ptr<Async::Job> job = service.GetHostAsynchronizer().Execute(first, cancelled);
            job->Cancel();
            EXPECT_TRUE(service.RunOne());
            std::auto_ptr<Async::Action> second(new NotingAction(runs, environment));
            const boost::shared_ptr<Async::Job> left = service.GetHostAsynchronizer().Execute(second, stopped);
        }
        EXPECT_EQ(0, runs.load());
        EXPECT_THAT(cancelled.GetResult(), TestSupport::ChainIs(Async::kCancelledCode));
        EXPECT_THAT(stopped.GetResult(), TestSupport::ChainIs(Async::kCancelledCode));
    }
}
