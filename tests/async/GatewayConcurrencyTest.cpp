// Gateways under several pool threads; also run under ThreadSanitizer.
#include "async/DelegatingActionHandler.h"
#include "async/Errors.h"
#include "async/ExecuteWork.h"
#include "async/Gateway.h"
#include "async/WaitingHandler.h"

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

    // Who holds the gate right now; a holder that finds the gate taken in a
    // way its kind forbids records a violation.
    struct Occupancy
    {
        // Either kind adds itself to its counter before it reads the other one. If an exclusive
        // and a shared holder overlap, at least one of them therefore sees the other, whichever
        // came first.
        void Enter(bool exclusive)
        {
            if (exclusive)
            {
                // fetch_add returns the value before the addition, so anything but 0 means that
                // another exclusive holder is inside.
                if (exclusiveHolders.fetch_add(1) != 0 || sharedHolders.load() != 0)
                    ++violations;
            }
            else
            {
                sharedHolders.fetch_add(1);
                if (exclusiveHolders.load() != 0)
                    ++violations;
                int now = sharedHolders.load();
                int seen = maxShared.load();
                // Raises the recorded peak without a lock. A failed exchange reloads seen: with
                // now 3 and seen 2, a thread that stores 4 in between makes the exchange fail,
                // seen becomes 4 and the loop ends with the higher value kept.
                while (now > seen && !maxShared.compare_exchange_weak(seen, now))
                {
                }
            }
        }
        // Must get the same kind as the matching Enter, or both counters go wrong.
        void Leave(bool exclusive) { (exclusive ? exclusiveHolders : sharedHolders).fetch_sub(1); }

        std::atomic<int> exclusiveHolders{0};
        std::atomic<int> sharedHolders{0};
        std::atomic<int> maxShared{0};
        std::atomic<int> violations{0};
    };

    // The guarded call: a work item on the pool that occupies the gate for
    // a moment.
    struct GuardedCall
    {
        // Not owned; it has to outlive the queued work.
        Occupancy* occupancy;
        bool exclusive;

        boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler) const
        {
            // Copied into locals so that the lambda holds the values and not this object, which
            // may be gone when the work runs.
            Occupancy* const o = occupancy;
            const bool e = exclusive;
            std::auto_ptr<Async::Work> work(new Async::WorkAdaptor<std::function<Common::Error()>>([o, e] {
                o->Enter(e);
                // Gives other threads a chance to enter while the gate is held, which makes a
                // faulty overlap more likely to show.
                std::this_thread::yield();
                o->Leave(e);
                return Common::Error();
            }));
            return Async::ExecuteWork(*Common::GetAsyncService(), work, handler);
        }
    };

    TEST(GatewayConcurrency, GatewayJobsFromSeveralThreadsKeepExclusiveHoldersAlone)
    {
        const int kThreads = 4;
        const int kJobsPerThread = 300;
        TestSupport::ScopedAsyncService service(ExecutionService::Mode::ThreadPool, 4);
        Async::Gateway gateway("stress");
        Occupancy occupancy;
        // Both vectors get their full size before the threads start. Each thread then writes only
        // its own elements, so nothing is reallocated and no lock is needed.
        std::vector<std::unique_ptr<RecordingHandler>> clients(kThreads * kJobsPerThread);
        std::vector<boost::shared_ptr<Async::Job>> jobs(clients.size());
        for (auto& client : clients)
            client.reset(new RecordingHandler);
        TestSupport::FinishWithin(std::chrono::seconds(60), [&] {
            std::vector<std::thread> starters;
            for (int t = 0; t < kThreads; ++t)
            {
                starters.emplace_back([&, t] {
                    for (int i = 0; i < kJobsPerThread; ++i)
                    {
                        // Gives each thread its own range of 300: thread 2 with i = 5 uses element
                        // 605.
                        const std::size_t n = static_cast<std::size_t>(t * kJobsPerThread + i);
                        // Every third job is exclusive, which makes 100 of the 300 in a thread.
                        const bool exclusive = (i % 3) == 0;
                        boost::shared_ptr<Async::Detail::GatewayJob<GuardedCall>> job(
                            new Async::Detail::GatewayJob<GuardedCall>(GuardedCall{&occupancy, exclusive}));
                        // Keeps the job alive after this pass of the loop.
                        jobs[n] = job;
                        // The kind of capture must match the kind given to GuardedCall, or the
                        // occupancy count would report violations that the gate did not cause.
                        job->Start(gateway, exclusive ? &Async::Gateway::Capture : &Async::Gateway::CaptureShared,
                            *clients[n]);
                        // Cancels i = 7, 57, 107, 157, 207 and 257, six jobs in each thread, at
                        // whatever stage they have reached.
                        if (i % 50 == 7)
                            job->Cancel();
                    }
                });
            }
            for (std::thread& starter : starters)
                starter.join();
            for (auto& client : clients)
                ASSERT_TRUE(client->WaitForCompletion(30000));
        });
        EXPECT_EQ(occupancy.violations.load(), 0);
        for (auto& client : clients)
        {
            const Common::Error result = client->GetResult();
            // A cancel may come too late, so a cancelled job may also have succeeded; any other
            // error is a failure.
            EXPECT_TRUE(result.IsEmpty() || Async::ChainHolds(result, Async::kCancelledCode))
                << std::hex << result.GetCode();
        }
        // Once every job has ended, the gate is free.
        std::auto_ptr<Async::Gateway::Flag> flag;
        RecordingHandler last;
        gateway.Capture(flag, last);
        // Checked without waiting: on a free gate the capture has to complete inside the call.
        EXPECT_TRUE(last.IsCompleted());
    }

    // Captures on some threads, releases and cancels on others: every
    // request is answered once and the gate ends free.
    TEST(GatewayConcurrency, RawCapturesReleasesAndCancelsRace)
    {
        const int kRounds = 2000;
        TestSupport::ScopedAsyncService service(ExecutionService::Mode::ThreadPool, 4);
        Async::Gateway gateway("raw");
        Occupancy occupancy;
        // One request with its whole life: a grant enters the occupancy and queues a work item
        // that leaves it, releases the flag and sets done. A request that ends with an error holds
        // nothing and is done at once.
        struct Holder : Async::ActionHandler
        {
            void Complete(const Common::Error& result) override
            {
                if (!result.IsEmpty())
                {
                    cancelled = true;
                    done = true;
                    return;
                }
                occupancy->Enter(exclusive);
                // Release on a pool thread, not on the granting one.
                std::auto_ptr<Async::Work> work(new Async::WorkAdaptor<std::function<Common::Error()>>([this] {
                    // Has to come before the flag is released. The release can grant the next
                    // request right away, and its Enter would otherwise still count this holder.
                    occupancy->Leave(exclusive);
                    flag.reset();
                    done = true;
                    return Common::Error();
                }));
                // The job is kept because a dropped job is cancelled before it runs, and the flag
                // would then not be released by this work.
                releaseJob = Async::ExecuteWork(*Common::GetAsyncService(), work, ignored);
            }

            struct Ignore : Async::ActionHandler
            {
                void Complete(const Common::Error&) override {}
            } ignored;

            Occupancy* occupancy = nullptr;
            bool exclusive = false;
            std::auto_ptr<Async::Gateway::Flag> flag;
            boost::shared_ptr<Async::Job> job;
            boost::shared_ptr<Async::Job> releaseJob;
            // Atomic because it is set on pool threads or by a cancelling thread while the test
            // thread polls it.
            std::atomic<bool> done{false};
            std::atomic<bool> cancelled{false};
        };
        std::vector<std::unique_ptr<Holder>> holders(kRounds);
        TestSupport::FinishWithin(std::chrono::seconds(60), [&] {
            std::vector<std::thread> threads;
            for (int t = 0; t < 2; ++t)
            {
                threads.emplace_back([&, t] {
                    // One thread takes the even numbers and the other the odd ones, so they write
                    // different elements.
                    for (int i = t; i < kRounds; i += 2)
                    {
                        Holder* holder = new Holder;
                        holder->occupancy = &occupancy;
                        // The exclusive requests, 500 of the 2000, come from the even thread. The
                        // cancels at multiples of 5 hit both kinds: 20 is exclusive, 5 is shared.
                        holder->exclusive = (i % 4) == 0;
                        // The holder is stored and filled in before the capture, because a free
                        // gate can call its Complete during that call.
                        holders[i].reset(holder);
                        holder->job = holder->exclusive ? gateway.Capture(holder->flag, *holder)
                                                        : gateway.CaptureShared(holder->flag, *holder);
                        if (i % 5 == 0)
                            holder->job->Cancel();
                    }
                });
            }
            for (std::thread& thread : threads)
                thread.join();
            for (auto& holder : holders)
                ASSERT_TRUE(TestSupport::WaitUntil(std::chrono::seconds(30), [&] { return holder->done.load(); }));
            // done is set inside the release work, possibly before Complete has stored releaseJob.
            // The pool must be idle before the holders are examined or destroyed.
            ASSERT_TRUE(service->WaitIdle(30000));
        });
        EXPECT_EQ(occupancy.violations.load(), 0);
        // Shows that shared grants took place, so that zero violations means something.
        EXPECT_GT(occupancy.maxShared.load(), 0);
        std::auto_ptr<Async::Gateway::Flag> flag;
        RecordingHandler last;
        gateway.Capture(flag, last);
        EXPECT_TRUE(last.IsCompleted());
    }

    // A grant's code blocks until a later request of the same gate has been
    // granted: the fork hands the granting to a pool thread.
    TEST(GatewayConcurrency, ABlockingGrantLetsLaterGrantsProceedOnThePool)
    {
        TestSupport::ScopedAsyncService service(ExecutionService::Mode::ThreadPool, 4);
        TestSupport::FinishWithin(std::chrono::seconds(20), [&] {
            for (int round = 0; round < 200; ++round)
            {
                std::auto_ptr<Async::Gateway::Flag> held;
                // The gate starts out captured by held, so the capture below has to queue.
                Async::Gateway gate(held, "blocking");
                std::auto_ptr<Async::Gateway::Flag> first;
                std::auto_ptr<Async::Gateway::Flag> second;
                Async::WaitingHandler waiting;
                // Starts as an error so that the check after the join fails if the handler did not
                // run.
                Common::Error waited = Async::LogicError();
                Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>> onFirst(
                    [&](const Common::Error&) {
                        // Queued behind first, which is an exclusive hold and is released only on
                        // the next line.
                        const boost::shared_ptr<Async::Job> job = gate.CaptureShared(second, waiting);
                        first.reset();
                        // Blocks the thread that is delivering this grant. The grant of second
                        // must therefore come from another thread; without that the wait could not
                        // end, and the time limit around the loop would catch it.
                        waited = waiting.Wait(0);
                    });
                const boost::shared_ptr<Async::Job> job = gate.Capture(first, onFirst);
                std::thread releaser([&] { held.reset(); });
                // The check below relies on onFirst having finished by now, including its wait;
                // the join also makes waited readable here.
                releaser.join();
                ASSERT_TRUE(waited.IsEmpty());
                ASSERT_TRUE(second.get());
                second.reset();
                // Lets pool threads finish with the gate and the handlers before this round's
                // locals are destroyed.
                ASSERT_TRUE(service->WaitIdle(10000));
            }
        });
    }
}
