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
#include <deque>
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
                    handles.push_back(
                        hive->AddCyclic(std::auto_ptr<Async::Action>(new PoolAction(cyclicRuns[i], i % 2 == 1))));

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

                hive->Detach(
                    boost::shared_ptr<void>(static_cast<void*>(&released), [&released](void*) { released = true; }));
                EXPECT_TRUE(TestSupport::WaitUntil(std::chrono::seconds(10), [&] { return released.load(); }));
                EXPECT_TRUE(service->WaitIdle(10000));
            }
            for (int i = 0; i < kCyclic; ++i)
                EXPECT_LE(cyclicRuns[i].load(), kRounds) << "a cyclic action runs once per wait at most";
            EXPECT_GT(cyclicRuns[1].load(), 0);
            EXPECT_LE(onceRuns.load(), onceAdded.load());
        });
    }

    // Waits let go while runs on pool threads complete into them: a wait's
    // handle dropped as its completion arrives must neither race it nor leave
    // a reader behind. The handlers live to the end; each hears its wait's
    // result at most once.
    TEST(ActionHiveConcurrency, WaitsDroppedWhileRunsCompleteOnOtherThreads)
    {
        TestSupport::FinishWithin(std::chrono::seconds(60), [] {
            TestSupport::ScopedAsyncService service(ExecutionService::Mode::ThreadPool, 4);
            std::atomic<int> runs(0);
            const int kWaits = 2000;
            std::deque<RecordingHandler> waiters;
            {
                std::auto_ptr<Async::ActionHive::Hive> hive = Async::ActionHive::Create();
                hive->AddCyclic(std::auto_ptr<Async::Action>(new PoolAction(runs, false)));
                for (int i = 0; i < kWaits; ++i)
                {
                    waiters.emplace_back();
                    hive->Add(std::auto_ptr<Async::Action>(new PoolAction(runs, i % 3 == 0)));
                    boost::shared_ptr<Async::Job> job = hive->WaitForEvents(waiters.back());
                    if (i % 2 == 0)
                        std::this_thread::yield();
                    job.reset();
                }
                // The last wait still gets what completes now.
                RecordingHandler last;
                const boost::shared_ptr<Async::Job> job = hive->WaitForEvents(last);
                ASSERT_TRUE(last.WaitForCompletion(10000));
                EXPECT_TRUE(last.GetResult().IsEmpty());
                hive->Detach(boost::shared_ptr<void>());
            }
            EXPECT_TRUE(service->WaitIdle(10000));
            for (const RecordingHandler& waiter : waiters)
                EXPECT_EQ(waiter.GetCount(), 1);
            EXPECT_GT(runs.load(), 0);
        });
    }

    // Runs `step` again and again on a thread of its own, while this thread
    // detaches the hive after a few steps; a few more steps follow the
    // detach. `released` is set when the hive lets go of the keep-alive.
    void DetachWhileStepping(
        Async::ActionHive::Hive& hive, int stepsAfter, const std::function<void()>& step, std::atomic<bool>& released)
    {
        std::atomic<int> steps(0);
        std::atomic<bool> detached(false);
        std::thread other([&] {
            int afterDetach = 0;
            while (afterDetach < stepsAfter)
            {
                const bool late = detached.load();
                step();
                ++steps;
                if (late)
                    ++afterDetach;
            }
        });
        while (steps.load() < 3)
            std::this_thread::yield();
        hive.Detach(boost::shared_ptr<void>(static_cast<void*>(&released), [&released](void*) { released = true; }));
        detached = true;
        other.join();
    }

    // Detach releases the driver at once when nothing runs, so an Add or
    // Remove that read the driver before it would go on with a freed one.
    TEST(ActionHiveConcurrency, AddAndRemoveOnOneThreadWhileAnotherDetaches)
    {
        TestSupport::FinishWithin(std::chrono::seconds(60), [] {
            for (int round = 0; round < 200; ++round)
            {
                std::auto_ptr<Async::ActionHive::Hive> hive = Async::ActionHive::Create();
                void* const cyclic = hive->AddCyclic(std::auto_ptr<Async::Action>(new TestSupport::SyncAction));
                std::atomic<bool> released(false);
                DetachWhileStepping(
                    *hive, 20,
                    [&] {
                        hive->Add(std::auto_ptr<Async::Action>(new TestSupport::SyncAction));
                        hive->Remove(cyclic);
                    },
                    released);
                EXPECT_TRUE(released.load()) << "round " << round;
                RecordingHandler waiter;
                hive->WaitForEvents(waiter);
                EXPECT_EQ(waiter.GetResult().GetCode(), 0xF90001U);
            }
        });
    }

    // A wait on one thread may start runs while another thread detaches;
    // every run that starts must keep the driver it completes into.
    TEST(ActionHiveConcurrency, WaitsOnOneThreadWhileAnotherDetaches)
    {
        TestSupport::FinishWithin(std::chrono::seconds(60), [] {
            TestSupport::ScopedAsyncService service(ExecutionService::Mode::ThreadPool, 4);
            std::atomic<int> runs(0);
            for (int round = 0; round < 100; ++round)
            {
                // Each wait and its handler live until the round is over.
                struct Wait
                {
                    RecordingHandler handler;
                    boost::shared_ptr<Async::Job> job;
                };
                std::deque<Wait> waits;
                std::atomic<bool> released(false);
                {
                    std::auto_ptr<Async::ActionHive::Hive> hive = Async::ActionHive::Create();
                    hive->AddCyclic(std::auto_ptr<Async::Action>(new PoolAction(runs, false)));
                    DetachWhileStepping(
                        *hive, 5,
                        [&] {
                            waits.emplace_back();
                            waits.back().job = hive->WaitForEvents(waits.back().handler);
                            hive->Add(std::auto_ptr<Async::Action>(new PoolAction(runs, false)));
                        },
                        released);
                }
                ASSERT_TRUE(service->WaitIdle(10000)) << "round " << round;
                EXPECT_TRUE(TestSupport::WaitUntil(std::chrono::seconds(10), [&] { return released.load(); }));
                for (const Wait& wait : waits)
                    EXPECT_TRUE(wait.handler.IsCompleted()) << "round " << round;
            }
            EXPECT_GT(runs.load(), 0);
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
                ASSERT_TRUE(handler.WaitForCompletion());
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

    // Frees the queue once its read has taken a value, as an owner does that
    // waited for that one value only; a cancelled read leaves it.
    class FreeingHandler : public Async::ActionHandler
    {
    public:
        explicit FreeingHandler(std::unique_ptr<Async::Detail::Queue<int>>& queue) : m_queue(queue) {}

        void Complete(const Common::Error& result) override
        {
            if (result.IsEmpty())
                m_queue.reset();
            recorded.Complete(result);
        }

        RecordingHandler recorded;

    private:
        std::unique_ptr<Async::Detail::Queue<int>>& m_queue;
    };

    TEST(ObjectQueueConcurrency, ACancelRacingAHandOverWhoseHandlerFreesTheQueue)
    {
        TestSupport::FinishWithin(std::chrono::seconds(60), [] {
            int handedOver = 0;
            for (int round = 0; round < 2000; ++round)
            {
                std::unique_ptr<Async::Detail::Queue<int>> queue(new Async::Detail::Queue<int>);
                Async::Detail::Queue<int>* const pushed = queue.get();
                Collector reader;
                FreeingHandler handler(queue);
                const boost::shared_ptr<Async::Job> job = queue->Read(reader, handler);
                ASSERT_TRUE(job);
                std::atomic<bool> go(false);
                std::thread pusher([&] {
                    while (!go)
                        std::this_thread::yield();
                    pushed->Consume(round);
                });
                std::thread canceller([&] {
                    while (!go)
                        std::this_thread::yield();
                    job->Cancel();
                });
                go = true;
                pusher.join();
                canceller.join();
                ASSERT_TRUE(handler.recorded.WaitForCompletion()) << "round " << round;
                EXPECT_EQ(handler.recorded.GetCount(), 1);
                if (handler.recorded.GetResult().IsEmpty())
                {
                    ++handedOver;
                    EXPECT_FALSE(queue);
                    EXPECT_EQ(reader.Take(), std::vector<int>{round});
                }
            }
            EXPECT_GT(handedOver, 0);
        });
    }

    // Holds a read's cancel at the seam until the hand-over on another
    // thread has completed the read and its handler has freed the queue.
    struct HeldCancel
    {
        static void Hold()
        {
            paused = true;
            TestSupport::WaitUntil(std::chrono::seconds(5), [] { return resumed.load(); });
        }

        static std::atomic<bool> paused;
        static std::atomic<bool> resumed;
    };
    std::atomic<bool> HeldCancel::paused(false);
    std::atomic<bool> HeldCancel::resumed(false);

    TEST(ObjectQueueConcurrency, ACancelHeldWhileTheHandOverFreesTheQueueFindsItGone)
    {
        // A repeated run starts with the seam closed again.
        HeldCancel::paused = false;
        HeldCancel::resumed = false;
        std::unique_ptr<Async::Detail::Queue<int>> queue(new Async::Detail::Queue<int>);
        Collector reader;
        FreeingHandler handler(queue);
        const boost::shared_ptr<Async::Job> job = queue->Read(reader, handler);
        ASSERT_TRUE(job);
        Async::Detail::SetReadCancelObserver(&HeldCancel::Hold);
        std::thread canceller([&] { job->Cancel(); });
        ASSERT_TRUE(TestSupport::WaitUntil(std::chrono::seconds(5), [] { return HeldCancel::paused.load(); }));
        EXPECT_FALSE(queue->Consume(7));
        EXPECT_FALSE(queue);
        HeldCancel::resumed = true;
        canceller.join();
        Async::Detail::SetReadCancelObserver(nullptr);
        EXPECT_EQ(handler.recorded.GetCount(), 1);
        EXPECT_TRUE(handler.recorded.GetResult().IsEmpty());
        EXPECT_EQ(reader.Take(), std::vector<int>{7});
    }
}
