// Job registries under several pool threads; also run under ThreadSanitizer.
#include "async/Errors.h"
#include "async/ExecuteWork.h"
#include "async/JobRegistry.h"

#include "support/AsyncDoubles.h"
#include "support/BoundedWait.h"
#include "support/ScopedAsyncService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    using Host::ExecutionService;

    // The data carried by each record is the operation's index, which is also its slot in the
    // clients' table.
    typedef Async::JobRegistry<int> Registry;

    // Counts the clients' completions by kind; a second completion of one
    // operation is a failure.
    class Clients : public Registry::CompletionHandler
    {
    public:
        // The table gets its full size here because atomics can be neither copied nor moved, so
        // the vector could not grow later.
        explicit Clients(std::size_t count) : m_seen(count) {}

        void Complete(const Common::Error& result, int& index) override
        {
            // The exchange returns the old value in one step, so of two threads completing the
            // same index at once only one can see false and the other counts as a duplicate.
            if (m_seen[static_cast<std::size_t>(index)].exchange(true))
                ++duplicates;
            // 0xF9000A is what a client hears when the registry is already shutting down; whatever
            // else arrives counts as an operation that was accepted and ran.
            if (result.GetCode() == 0xF9000A)
                ++refused;
            else
                ++ended;
        }

        std::atomic<int> ended{0};
        std::atomic<int> refused{0};
        std::atomic<int> duplicates{0};

    private:
        std::vector<std::atomic<bool>> m_seen;
    };

    // Runs a short work item on the pool.
    class PoolAction : public Async::Action
    {
    public:
        boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
        {
            // The yield lets other threads in between the start of the work and its completion,
            // which varies how completions interleave with the shutdown.
            std::auto_ptr<Async::Work> work(new Async::WorkAdaptor<std::function<Common::Error()>>([] {
                std::this_thread::yield();
                return Common::Error();
            }));
            return Async::ExecuteWork(*Common::GetAsyncService(), work, handler);
        }
    };

    // The shutdown handler notes how many operations had ended when it came.
    class ShutdownHandler : public Async::ActionHandler
    {
    public:
        explicit ShutdownHandler(const Clients& clients) : m_clients(clients) {}

        void Complete(const Common::Error& result) override
        {
            // The snapshot is taken inside the completion itself. The count goes up last because
            // the test waits for it and then reads the other two fields.
            endedAtShutdown = m_clients.ended.load();
            success = result.IsEmpty();
            ++count;
        }

        std::atomic<int> count{0};
        // Starts at -1, which no real count can equal, so a shutdown that never came differs from
        // one that came before any operation ended.
        std::atomic<int> endedAtShutdown{-1};
        std::atomic<bool> success{false};

    private:
        const Clients& m_clients;
    };

    TEST(JobRegistryConcurrency, ShutdownRacingNewWorkEndsAfterTheLastRunningJob)
    {
        const int kThreads = 4;
        const int kPerThread = 200;
        // 4 threads with 200 operations each make 800.
        const std::size_t total = kThreads * kPerThread;
        TestSupport::ScopedAsyncService service(ExecutionService::Mode::ThreadPool, 4);
        for (const bool hard : {false, true})
        {
            // Each pass needs a new registry, since one that has been shut down refuses further
            // work.
            Registry registry(nullptr);
            Clients clients(total);
            ShutdownHandler shutdown(clients);
            PoolAction action;
            // One slot for each operation: the starters write to different elements, so the vector
            // needs no lock.
            std::vector<boost::shared_ptr<Async::Job>> jobs(total);
            TestSupport::FinishWithin(std::chrono::seconds(60), [&] {
                std::atomic<int> started{0};
                std::atomic<bool> shuttingDown{false};
                std::vector<std::thread> threads;
                for (int t = 0; t < kThreads; ++t)
                {
                    threads.emplace_back([&, t] {
                        // Each thread starts 100 operations and then pauses once, at i == 100,
                        // until the shutdown has begun. The first halves add up to 400, so the
                        // threshold of 100 awaited below can be reached while the threads pause.
                        for (int i = 0; i < kPerThread; ++i)
                        {
                            // The second half surely meets the shutdown.
                            if (i == kPerThread / 2)
                                TestSupport::WaitUntil(std::chrono::seconds(10), [&] { return shuttingDown.load(); });
                            // Gives every operation its own index: thread 2 at i = 5 uses 2 * 200
                            // + 5 = 405.
                            const int index = t * kPerThread + i;
                            jobs[static_cast<std::size_t>(index)] =
                                registry.Execute(boost::shared_ptr<Registry::ClientExecutionRecord>(
                                                     new Registry::ClientExecutionRecord(registry, index, clients)),
                                    action);
                            ++started;
                        }
                    });
                }
                // Shut down while the starters are at work.
                ASSERT_TRUE(TestSupport::WaitUntil(std::chrono::seconds(10), [&] { return started.load() > 100; }));
                const boost::shared_ptr<Async::Job> shutdownJob = registry.Shutdown(shutdown, hard);
                // Set only after Shutdown has returned, so the operations released by it find the
                // registry already closed.
                shuttingDown = true;
                for (std::thread& thread : threads)
                    thread.join();
                // Each operation adds to exactly one of the two counters, so their sum reaches 800
                // only when every client has heard.
                ASSERT_TRUE(TestSupport::WaitUntil(std::chrono::seconds(30),
                    [&] { return clients.ended.load() + clients.refused.load() == static_cast<int>(total); }));
                ASSERT_TRUE(
                    TestSupport::WaitUntil(std::chrono::seconds(30), [&] { return shutdown.count.load() == 1; }));
                ASSERT_TRUE(service->WaitIdle(30000));
            });
            EXPECT_EQ(clients.duplicates.load(), 0);
            EXPECT_EQ(shutdown.count.load(), 1);
            EXPECT_TRUE(shutdown.success.load());
            // An accepted job ending after the shutdown's completion would raise the final count
            // above the snapshot.
            EXPECT_EQ(shutdown.endedAtShutdown.load(), clients.ended.load())
                << "no accepted job may end after the shutdown has completed";
            EXPECT_GT(clients.refused.load(), 0);
        }
    }
}
