#include "async/ActionHive.h"
#include "async/ObjectQueue.h"

#include "async/ExecuteWork.h"
#include "async/Work.h"
#include "support/AsyncDoubles.h"
#include "support/BoundedWait.h"
#include "support/ScopedAsyncService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    using Host::ExecutionService;
    using TestSupport::RecordingHandler;

    // Counts its runs, which end on a pool thread; a run cancelled before
    // it was picked up ends with 0xF90002.
    class PoolAction : public Async::Action
    {
    public:
        PoolAction(std::atomic<int>& runs, bool fails) : m_runs(runs), m_fails(fails) {}

        boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
        {
            std::atomic<int>& runs = m_runs;
            const bool fails = m_fails;
            auto run = [&runs, fails] {
                ++runs;
                return fails ? Common::Error(2, 0x5150, "run failed") : Common::Error();
            };
            std::auto_ptr<Async::Work> work(new Async::WorkAdaptor<decltype(run)>(run));
            return Async::ExecuteWork(*Common::GetAsyncService(), work, handler);
        }

    private:
        std::atomic<int>& m_runs;
        bool m_fails;
    };

    TEST(ActionHiveConcurrency, RecordsAddedRemovedAndStoppedFromSeveralThreadsWhileTheOwnerWaits)
    {
        TestSupport::FinishWithin(std::chrono::seconds(60), [] {
            TestSupport::ScopedAsyncService service(ExecutionService::Mode::ThreadPool, 4);
            const int kCyclic = 4;
            const int kRounds = 200;
            std::vector<std::atomic<int>> cyclicRuns(kCyclic);
            std::atomic<int> onceRuns(0);
            std::atomic<int> onceAdded(0);
            std::atomic<bool> released(false);
            {
                std::auto_ptr<Async::ActionHive::Hive> hive = Async::ActionHive::Create();
                std::mutex hiveLock;
                std::vector<void*> handles;
                for (int i = 0; i < kCyclic; ++i)
                    handles.push_back(hive->AddCyclic(std::auto_ptr<Async::Action>(new PoolAction(cyclicRuns[i], i % 2 == 1))));

                std::atomic<bool> ownerDone(false);
                std::thread adder([&] {
                    int round = 0;
                    while (!ownerDone && round < 300)
                    {
                        hive->Add(std::auto_ptr<Async::Action>(new PoolAction(onceRuns, false)));
                        ++onceAdded;
                        if (++round == 50)
                        {
                            // Removing from another thread than the owner's.
                            std::lock_guard<std::mutex> lock(hiveLock);
                            hive->Remove(handles[0]);
                        }
                        std::this_thread::yield();
                    }
                });

                for (int round = 0; round < kRounds; ++round)
                {
                    RecordingHandler waiter;
                    const boost::shared_ptr<Async::Job> job = hive->WaitForEvents(waiter);
                    ASSERT_TRUE(waiter.WaitForCompletion(10000)) << "round " << round;
                    EXPECT_TRUE(waiter.GetResult().IsEmpty());
                }
                ownerDone = true;
                adder.join();

                hive->Detach(boost::shared_ptr<void>(static_cast<void*>(&released), [&released](void*) { released = true; }));
                EXPECT_TRUE(TestSupport::WaitUntil(std::chrono::seconds(10), [&] { return released.load(); }));
                EXPECT_TRUE(service->WaitIdle(10000));
            }
            for (int i = 0; i < kCyclic; ++i)
                EXPECT_LE(cyclicRuns[i].load(), kRounds) << "a cyclic action runs once per wait at most";
            EXPECT_GT(cyclicRuns[1].load(), 0);
            EXPECT_LE(onceRuns.load(), onceAdded.load());
        });
    }

    // Keeps every value it is given.
    class Collector : public Async::ObjectConsumer<int>
    {
    public:
        bool Consume(const int& value) override
        {
            std::lock_guard<std::mutex> lock(m_lock);
            values.push_back(value);
            return false;
        }

        std::vector<int> Take()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            std::vector<int> taken;
            taken.swap(values);
            return taken;
        }

    private:
        std::mutex m_lock;
        std::vector<int> values;
    };

    TEST(ObjectQueueConcurrency, ACancelRacingAHandOverNeitherLosesNorRepeatsTheValue)
    {
        TestSupport::FinishWithin(std::chrono::seconds(60), [] {
            const int kRounds = 3000;
            Async::Detail::Queue<int> queue;
            int cancelledReads = 0;
            for (int value = 0; value < kRounds; ++value)
            {
                Collector reader;
                RecordingHandler handler;
                const boost::shared_ptr<Async::Job> job = queue.Read(reader, handler);
                ASSERT_TRUE(job);
                std::atomic<bool> go(false);
                std::thread pusher([&] {
                    while (!go)
                        std::this_thread::yield();
                    queue.Consume(value);
                });
                std::thread canceller([&] {
                    while (!go)
                        std::this_thread::yield();
                    job->Cancel();
                });
                go = true;
                pusher.join();
                canceller.join();
                ASSERT_TRUE(handler.WaitForCompletion(5000));
                if (!handler.GetResult().IsEmpty())
                    ++cancelledReads;

                Collector drain;
                RecordingHandler drained;
                const boost::shared_ptr<Async::Job> drainJob = queue.Read(drain, drained);
                std::vector<int> seen = reader.Take();
                const std::vector<int> rest = drain.Take();
                seen.insert(seen.end(), rest.begin(), rest.end());
                ASSERT_EQ(seen, std::vector<int>{value}) << "round " << value;
                if (drainJob && !drained.IsCompleted())
                    drainJob->Cancel();
            }
            EXPECT_GT(cancelledReads, 0);
        });
    }
}
