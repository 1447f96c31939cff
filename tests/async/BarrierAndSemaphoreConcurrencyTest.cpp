// Full barrier and semaphore with completions on several threads; also run
// under ThreadSanitizer.
#include "async/FullBarrier.h"
#include "async/Semaphore.h"

#include "support/AsyncDoubles.h"
#include "support/BoundedWait.h"
#include "support/ScopedAsyncService.h"
#include "support/ScriptedActions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    using Host::ExecutionService;
    using TestSupport::ManualAction;
    using TestSupport::RecordingHandler;

    const std::chrono::milliseconds kLimit(10000);

    // Holds the accumulation of index 0 until released.
    class SlowAccumulator : public Async::ResultAccumulator
    {
    public:
        // The first action's accumulation stays in here until Release is called; other indexes
        // pass straight through. The count goes up only on the way out, so an accumulation that is
        // being held is not counted as finished.
        void Accumulate(std::uint32_t index, const Common::Error&) override
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (index == 0)
            {
                m_holding = true;
                m_changed.notify_all();
                // Waiting gives up the lock, which lets the second accumulation, GetFinished and
                // Release go ahead meanwhile. The five seconds keep a test that fails early from
                // blocking this thread for good.
                m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_released; });
                m_holding = false;
            }
            ++m_finished;
        }

        // To be called before Release, because the holding flag is cleared again when the held
        // accumulation goes on.
        bool WaitUntilHolding()
        {
            std::unique_lock<std::mutex> lock(m_lock);
            return m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_holding; });
        }
        void Release()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_released = true;
            m_changed.notify_all();
        }
        int GetFinished()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_finished;
        }

    private:
        std::mutex m_lock;
        std::condition_variable m_changed;
        bool m_holding = false;
        bool m_released = false;
        int m_finished = 0;
    };

    // Notes how many accumulations had finished when it was completed.
    class CountingWaiter : public RecordingHandler
    {
    public:
        explicit CountingWaiter(SlowAccumulator& accumulator) : m_accumulator(accumulator) {}

        void Complete(const Common::Error& result) override
        {
            // The count is taken before the base class records the completion, since from then on
            // the test thread may be awake and reading it. The initial -1 stands for not yet
            // completed.
            finishedAtCompletion = m_accumulator.GetFinished();
            RecordingHandler::Complete(result);
        }

        std::atomic<int> finishedAtCompletion{-1};

    private:
        SlowAccumulator& m_accumulator;
    };

    TEST(FullBarrierConcurrency, TheWaiterCompletesOnlyAfterTheLastAccumulation)
    {
        SlowAccumulator accumulator;
        CountingWaiter waiter(accumulator);
        ManualAction first, second;
        Async::FullBarrier barrier(accumulator);
        barrier.Execute(first);
        barrier.Execute(second);
        const boost::shared_ptr<Async::Job> job = barrier.Wait(waiter);

        // The completion needs a thread of its own because it blocks inside the accumulator. The
        // test thread can then complete the second action, whose accumulation raises the count to
        // 1.
        std::thread slow([&] { first.Complete(); });
        ASSERT_TRUE(accumulator.WaitUntilHolding());
        second.Complete();
        // The first accumulation still runs: the waiter must wait for it.
        EXPECT_FALSE(waiter.IsCompleted());
        accumulator.Release();
        slow.join();
        ASSERT_TRUE(waiter.WaitForCompletion());
        // A barrier that counted completions before their accumulation had returned would complete
        // the waiter with a count of 1 here.
        EXPECT_EQ(2, waiter.finishedAtCompletion.load());
        EXPECT_TRUE(waiter.GetResult().IsEmpty());
    }

    TEST(SemaphoreConcurrency, RequestsStartInRequestOrderWhileSlotsAreFreedOnPoolThreads)
    {
        const int kRequests = 3000;
        TestSupport::ScopedAsyncService service(ExecutionService::Mode::ThreadPool, 4);
        TestSupport::OrderProbe::Shared shared;
        // Handlers, jobs and bound actions are declared outside the lambda, so they outlive the
        // semaphore, which is destroyed at the lambda's end.
        std::vector<std::unique_ptr<RecordingHandler>> handlers(kRequests);
        std::vector<boost::shared_ptr<Async::Job>> jobs(kRequests);
        std::vector<std::unique_ptr<Async::Action>> bound(kRequests);
        TestSupport::FinishWithin(kLimit, [&] {
            Async::Semaphore semaphore;
            for (int i = 0; i < kRequests; ++i)
            {
                handlers[i].reset(new RecordingHandler);
                // An auto_ptr is not fit for a standard container, as copying one empties its
                // source. Ownership is therefore released into a unique_ptr.
                bound[i].reset(
                    semaphore.Bind(std::auto_ptr<Async::Action>(new TestSupport::OrderProbe(shared, i))).release());
                // A single thread makes the requests in index order, so the order of the starts
                // must be 0 to 2999 whichever pool thread frees a slot.
                jobs[i] = bound[i]->Execute(*handlers[i]);
                // Keeps the queue short, so that new requests keep meeting
                // slots that are being released.
                if (i % 3 == 2)
                    std::this_thread::yield();
            }
            for (const auto& handler : handlers)
                ASSERT_TRUE(handler->WaitForCompletion());
        });
        // No two actions may overlap, which means that a default semaphore is expected to let one
        // request through at a time.
        EXPECT_EQ(0, shared.overlaps.load());
        std::vector<int> expected(kRequests);
        for (int i = 0; i < kRequests; ++i)
            expected[i] = i;
        std::lock_guard<std::mutex> lock(shared.lock);
        EXPECT_EQ(expected, shared.starts);
    }
}
