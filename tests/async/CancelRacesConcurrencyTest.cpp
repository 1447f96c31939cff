// Races between starts, completions and cancels on several threads; also run
// under ThreadSanitizer.
#include "async/Errors.h"
#include "async/ExecuteWork.h"
#include "async/JobControl.h"
#include "async/TailRecursion.h"

#include "standins/ExecutionService.h"
#include "support/AsyncDoubles.h"
#include "support/ScopedAsyncService.h"

#include <gtest/gtest.h>

#include <boost/enable_shared_from_this.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
    using Host::ExecutionService;
    using TestSupport::FunctionAction;
    using TestSupport::ManualAction;
    using TestSupport::RecordingHandler;

    const int kWaitMs = 5000;

    // A one-shot signal: once set it stays set, so a Wait that comes after Set returns at once.
    // Wait gives false if kWaitMs passes without a Set.
    class Flag
    {
    public:
        void Set()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_set = true;
            m_changed.notify_all();
        }
        bool Wait()
        {
            std::unique_lock<std::mutex> lock(m_lock);
            return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return m_set; });
        }

    private:
        std::mutex m_lock;
        std::condition_variable m_changed;
        bool m_set = false;
    };

    // Lets the threads of one round start together.
    class StartLine
    {
    public:
        // Good for one use, since the count is not restored. With three parties it falls from 3 to
        // 0, and the first two leave when the third arrives.
        explicit StartLine(int parties) : m_waiting(parties) {}
        void Arrive()
        {
            --m_waiting;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
            // Spinning with a yield lets the threads go on closer together than waking them one by
            // one would. The deadline frees them if a party does not arrive.
            while (m_waiting.load() > 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }

    private:
        std::atomic<int> m_waiting;
    };

    // Waits until the action has been started or the client completed
    // without it (a cancel that came first).
    bool WaitForStartOrCompletion(const ManualAction& action, const RecordingHandler& client)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!action.IsStarted() && !client.IsCompleted())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    TEST(SharedConstantsConcurrency, FirstUsesOnManyThreadsGetOneObject)
    {
        // Each test runs in a process of its own, so these are the first uses.
        const int kThreads = 8;
        StartLine line(kThreads);
        std::vector<const Common::Error*> seen(kThreads, nullptr);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
        {
            threads.emplace_back([&, i] {
                line.Arrive();
                // Each thread writes a slot of its own, so the vector needs no lock, and the joins
                // make the writes visible to the checks. Those compare addresses: equal errors in
                // different objects would fail.
                seen[i] = &Async::CancelledError();
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (const Common::Error* error : seen)
            EXPECT_EQ(error, seen[0]);
        EXPECT_EQ(seen[0]->GetCode(), Async::kCancelledCode);
        // Only the published error holds the record; the losers' are gone.
        EXPECT_EQ(seen[0]->GetRecord()->referenceCount, 1U);
    }

    TEST(JobControlConcurrency, StartCompletionAndCancelOnThreeThreadsCompleteOnce)
    {
        // Runs the race once with an action that honours a cancel and once with one that ignores
        // it.
        for (const bool honour : {true, false})
        {
            for (int round = 0; round < 300; ++round)
            {
                Async::JobControl control;
                ManualAction action(honour);
                RecordingHandler client;
                StartLine line(3);
                std::thread starter([&] {
                    line.Arrive();
                    // The start races the cancel and the completion. If the cancel comes first,
                    // the client can be completed without the action having been started.
                    control.Perform(action, client, nullptr);
                });
                std::thread canceller([&] {
                    line.Arrive();
                    control.Cancel();
                });
                std::thread completer([&] {
                    line.Arrive();
                    ASSERT_TRUE(WaitForStartOrCompletion(action, client));
                    // A completion is possible only once the action has been given its handler.
                    // When the client was completed without a start, there is nothing to complete.
                    if (action.IsStarted())
                        action.Complete();
                });
                starter.join();
                canceller.join();
                completer.join();
                ASSERT_TRUE(client.WaitForCompletion()) << "round " << round;
                EXPECT_EQ(client.GetCount(), 1);
                const std::uint32_t state = control.GetState();
                EXPECT_TRUE(state == 0 || state == 3) << "state " << state;
                // A cancel that no running job honoured stays pending.
                if (state == 3)
                {
                    // In state 3 the cancel is still pending, so it must not have been reported to
                    // the client as well. The result is then that of the action.
                    EXPECT_FALSE(Async::ChainHolds(client.GetResult(), Async::kCancelledCode));
                }
            }
        }
    }

    // The start hands its handler to a thread of its own and throws; that
    // completion races the delivery of the start's failure and the next run.
    TEST(JobControlConcurrency, ACompletionArrangedByAStartThatThrewReachesNoLaterRun)
    {
        for (int round = 0; round < 300; ++round)
        {
            // Both runs use the same control. This is what would let a late completion from the
            // first run end the second one.
            Async::JobControl control;
            std::thread late;
            FunctionAction throwing([&](Async::ActionHandler& handler) -> boost::shared_ptr<Async::Job> {
                // The thread uses the handler after the start has thrown, so it is joined within
                // the round, before the control is destroyed.
                late = std::thread([&handler] { handler.Complete(Common::Error(5, 0x0BAD, "late")); });
                throw std::runtime_error("after handing the handler on");
            });
            RecordingHandler first;
            control.Perform(throwing, first, nullptr);
            ManualAction next;
            RecordingHandler second;
            control.Perform(next, second, nullptr);
            late.join();

            EXPECT_EQ(first.GetCount(), 1);
            // The first client has to see the failure of the start, not the late 0x0BAD, in
            // whichever order the two arrive.
            EXPECT_EQ(first.GetResult().GetCode(), 0xF90007U);
            // The late thread has been joined, so its completion has already been delivered, and
            // the next action has not been completed yet. A client that is completed at this point
            // got its result from the wrong run.
            ASSERT_FALSE(second.IsCompleted()) << "round " << round << ": the next run ended before its action";
            next.Complete(Common::Error(5, 0x600D, "next"));
            EXPECT_EQ(second.GetResult().GetCode(), 0x600DU);
            EXPECT_EQ(control.GetState(), 0U);
        }
    }

    TEST(JobControlConcurrency, CancellingWorkOnThePoolCompletesOnce)
    {
        ExecutionService service(ExecutionService::Mode::ThreadPool, 3);
        for (int round = 0; round < 300; ++round)
        {
            // The lambda captures nothing, so it converts to the plain function pointer that the
            // adaptor is instantiated for.
            std::auto_ptr<Async::Work> work(
                new Async::WorkAdaptor<Common::Error (*)()>([] { return Common::Error(); }));
            RecordingHandler client;
            const boost::shared_ptr<Async::Job> job = Async::ExecuteWork(service, work, client);
            std::thread canceller([&] { job->Cancel(); });
            canceller.join();
            ASSERT_TRUE(client.WaitForCompletion());
            const Common::Error result = client.GetResult();
            // Both outcomes are correct: the result is empty if the work won, and holds the
            // cancelled code if the cancel did.
            EXPECT_TRUE(result.IsEmpty() || Async::ChainHolds(result, Async::kCancelledCode));
        }
        // The pool must also become idle after the cancelled rounds, with no work item left
        // behind.
        EXPECT_TRUE(service.WaitIdle());
    }

    // Steps run on more than one thread here; the depth is per thread.
    class SharedController : public Async::TailRecursionController,
                             public boost::enable_shared_from_this<SharedController>
    {
    public:
        // shared_from_this needs an object that is already owned by a boost::shared_ptr, so a
        // controller must not be created on the stack.
        boost::shared_ptr<void> GetKeepAlive() override { return shared_from_this(); }

        void ProcessStep() override
        {
            // A depth above 1 means that a step was entered from within another step on the same
            // thread. A depth shared by all threads would also count two steps that merely run
            // side by side.
            thread_local int depth = 0;
            ++depth;
            if (depth > 1)
                nested = true;
            // The atomic increment gives each step a number of its own, by which the tests script
            // what the step does.
            const int n = ++steps;
            step(n);
            --depth;
        }

        std::function<void(int)> step;
        std::atomic<int> steps{0};
        std::atomic<bool> nested{false};
    };

    // The calling thread, A, is held in step 1 until thread B has entered step 2. A then leaves
    // its loop while B is still in its step. If A's exit also cleared B's ownership, the Schedule
    // inside step 2 would run step 3 nested and return true; instead it must return false and
    // leave step 3 to B's loop.
    TEST(TailRecursionConcurrency, AnEndingLoopLeavesAnotherThreadsOwnershipAlone)
    {
        const boost::shared_ptr<SharedController> controller(new SharedController);
        Flag aInStep, bInStep, aDone;
        std::atomic<int> nestedSchedule{-1};
        controller->step = [&](int n) {
            if (n == 1)
            {
                aInStep.Set();
                EXPECT_TRUE(bInStep.Wait());
            }
            else if (n == 2)
            {
                bInStep.Set();
                EXPECT_TRUE(aDone.Wait());
                // B owns the loop now: a synchronous reschedule is a loop pass.
                nestedSchedule = controller->Schedule() ? 1 : 0;
            }
        };
        std::thread b([&] {
            ASSERT_TRUE(aInStep.Wait());
            controller->Schedule();
        });
        EXPECT_TRUE(controller->Schedule());
        aDone.Set();
        b.join();
        EXPECT_EQ(nestedSchedule.load(), 0);
        // Step 3 is the pass that step 2 asked for. It matches neither branch and does nothing.
        EXPECT_EQ(controller->steps.load(), 3);
        EXPECT_FALSE(controller->nested.load());
    }

    TEST(TailRecursionConcurrency, ABlockedLoopGoesOnOnAPoolThread)
    {
        TestSupport::ScopedAsyncService service(ExecutionService::Mode::ThreadPool, 2);
        const boost::shared_ptr<SharedController> controller(new SharedController);
        Flag secondRan;
        std::atomic<bool> secondOnOtherThread{false};
        const std::thread::id self = std::this_thread::get_id();
        controller->step = [&](int n) {
            if (n == 1)
            {
                // Called inside a step, Schedule only leaves a pass pending. Synchronize has to
                // hand that pass to another thread before this one blocks; otherwise step 2 would
                // wait for step 1 to return, and step 1 for step 2.
                controller->Schedule();
                Async::Synchronize(0);
                // Blocks until the pending work has run elsewhere.
                EXPECT_TRUE(secondRan.Wait());
            }
            else if (n == 2)
            {
                // Stored before the flag is set, so the value is in place when the first step
                // wakes up.
                secondOnOtherThread = std::this_thread::get_id() != self;
                secondRan.Set();
            }
        };
        controller->Schedule();
        // The flag is set from inside step 2, so the pool thread may still be busy when Schedule
        // returns. Waiting for idle keeps the captured locals alive until it is done with them.
        EXPECT_TRUE(service->WaitIdle());
        EXPECT_EQ(controller->steps.load(), 2);
        EXPECT_TRUE(secondOnOtherThread.load());
    }
}
