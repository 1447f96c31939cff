#include "standins/ExecutionService.h"

#include "async/Errors.h"
#include "async/Work.h"

#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    using Host::ExecutionService;
    using TestSupport::RecordingHandler;

    class CountingWork : public Async::Work
    {
    public:
        Common::Error Run() override
        {
            ++runs;
            return Common::Error(1, 0x77, "done");
        }
        void Cancel() override {}
        int runs = 0;
    };

    class ThrowingWork : public Async::Work
    {
    public:
        Common::Error Run() override { throw 1; }
        void Cancel() override {}
    };

    TEST(ExecutionService, EachModeCompletesWithTheWorksResult)
    {
        for (const ExecutionService::Mode mode :
            {ExecutionService::Mode::Inline, ExecutionService::Mode::Manual, ExecutionService::Mode::ThreadPool})
        {
            ExecutionService service(mode, 2);
            CountingWork work;
            RecordingHandler handler;
            const boost::shared_ptr<Async::Job> job = service.Execute(work, handler);
            EXPECT_EQ(job == nullptr, mode == ExecutionService::Mode::Inline);
            if (mode == ExecutionService::Mode::Manual)
            {
                EXPECT_FALSE(handler.IsCompleted());
                EXPECT_EQ(service.GetQueuedCount(), 1U);
                EXPECT_TRUE(service.RunOne());
                EXPECT_FALSE(service.RunOne());
            }
            ASSERT_TRUE(handler.WaitForCompletion());
            ASSERT_TRUE(service.WaitIdle());
            EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(0x77U));
            EXPECT_EQ(work.runs, 1);
            EXPECT_EQ(handler.GetThread() == std::this_thread::get_id(), mode != ExecutionService::Mode::ThreadPool);
        }
    }

    TEST(ExecutionService, ThrowingWorkAndQueuedItemsStillCompleteOnce)
    {
        ExecutionService inline_(ExecutionService::Mode::Inline);
        ThrowingWork throwing;
        RecordingHandler failed;
        inline_.Execute(throwing, failed);
        EXPECT_THAT(failed.GetResult(), TestSupport::ChainIs(0xF90008U));

        CountingWork work;
        RecordingHandler cancelled, dropped;
        {
            ExecutionService manual(ExecutionService::Mode::Manual);
            manual.Execute(work, cancelled)->Cancel();
            manual.Execute(work, dropped);
            EXPECT_TRUE(manual.RunOne());
            EXPECT_THAT(cancelled.GetResult(), TestSupport::ChainIs(Async::kCancelledCode));
        }
        EXPECT_THAT(dropped.GetResult(), TestSupport::ChainIs(Async::kCancelledCode));
        EXPECT_EQ(work.runs, 0);
    }

    TEST(ExecutionService, OffersItsOwnCallbackStorageAndDebugSwitch)
    {
        ExecutionService service(ExecutionService::Mode::Inline);
        EXPECT_EQ(service.GetAsynchronizer(), nullptr);
        EXPECT_FALSE(service.GetDebugSupport().IsEnabled());
        service.SetContractChecksEnabled(true);
        EXPECT_TRUE(service.GetDebugSupport().IsEnabled());
        EXPECT_EQ(service.GetDebugSupport().CaptureBacktrace()->ToString(), "host stand-in backtrace");
        EXPECT_EQ(service.GetSynchronizationCallbackStorage().Get(), nullptr);
    }

    TEST(ExecutionServiceDeathTest, UnspecifiedOperationsFailLoudly)
    {
        ExecutionService service(ExecutionService::Mode::Inline);
        EXPECT_DEATH(service.Reserved2(), "second operation");
        EXPECT_DEATH(service.Reserved9(), "ninth operation");
    }
}
