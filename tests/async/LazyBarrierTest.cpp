#include "async/LazyBarrier.h"

#include "async/Errors.h"
#include "support/AsyncDoubles.h"
#include "support/BoundedWait.h"
#include "support/ErrorCode.h"
#include "support/ScopedAsyncService.h"
#include "support/ScriptedActions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Host::ExecutionService;
    using TestSupport::EventLog;
    using TestSupport::LoggingHandler;
    using TestSupport::ResultName;
    using TestSupport::ServiceAction;

    const std::uint32_t kFailureCode = 0x5150;
    const std::chrono::milliseconds kLimit(10000);

    Common::Error Failure() { return Common::Error(3, kFailureCode, "action failed"); }

    struct Fixture
    {
        Fixture() : service(ExecutionService::Mode::Manual), barrier(new Async::LazyBarrier) {}
        ~Fixture()
        {
            // A barrier that still has running actions would wait for them.
            TestSupport::PumpAll();
        }

        void Execute(const std::string& name, Async::Action* action)
        {
            actions.emplace_back(action);
            log.Add("exec " + name + "=" + ResultName(barrier->Execute(*action)));
        }
        void ExecuteOnService(const std::string& name, const Common::Error& result = Common::Error())
        {
            Execute(name, new ServiceAction(log, name, result));
        }
        void ExecuteSync(const std::string& name, const Common::Error& result = Common::Error())
        {
            Execute(name, new TestSupport::LoggingSyncAction(log, name, result));
        }
        void Wait(const std::string& name, bool cancel = false)
        {
            handlers[name].reset(new LoggingHandler(log, name));
            jobs[name] = cancel ? barrier->CancelAndWait(*handlers[name]) : barrier->Wait(*handlers[name]);
        }
        void Pump() { service->RunOne(); }

        TestSupport::ScopedAsyncService service;
        EventLog log;
        std::vector<std::unique_ptr<Async::Action>> actions;
        std::map<std::string, std::unique_ptr<LoggingHandler>> handlers;
        std::unique_ptr<Async::LazyBarrier> barrier;
        std::map<std::string, boost::shared_ptr<Async::Job>> jobs;
    };

    struct Interleaving
    {
        const char* name;
        std::function<void(Fixture&)> script;
        std::vector<std::string> expected;
    };

    TEST(LazyBarrier, InterleavingsStopAtTheFirstFailure)
    {
        const std::vector<Interleaving> table = {
            {"a wait before any execute completes at once with no job",
                [](Fixture& f) {
                    f.Wait("W");
                    EXPECT_FALSE(f.jobs["W"]);
                },
                {"W=ok"}},
            {"synchronous successes leave the barrier healthy",
                [](Fixture& f) {
                    f.ExecuteSync("a");
                    f.ExecuteSync("b");
                    f.Wait("W");
                    EXPECT_TRUE(f.jobs["W"]);
                },
                {"start a", "end a", "exec a=ok", "start b", "end b", "exec b=ok", "W=ok"}},
            {"a failure without a waiter cancels the rest and refuses new actions",
                [](Fixture& f) {
                    f.ExecuteOnService("a");
                    f.ExecuteOnService("b", Failure());
                    f.ExecuteOnService("c");
                    f.Pump();
                    f.Pump();
                    f.ExecuteOnService("d");
                    f.Pump();
                    f.ExecuteOnService("e");
                    f.Wait("W");
                },
                {"start a", "exec a=ok", "start b", "exec b=ok", "start c", "exec c=ok", "run a", "run b",
                    "exec d=0x5150", "exec e=0x5150", "W=ok"}},
            {"a failure after the wait reaches the waiter once the cancelled actions completed",
                [](Fixture& f) {
                    f.ExecuteOnService("a", Failure());
                    f.ExecuteOnService("b");
                    f.ExecuteOnService("c");
                    f.Wait("W");
                    f.Pump();
                    f.Pump();
                    f.Pump();
                },
                {"start a", "exec a=ok", "start b", "exec b=ok", "start c", "exec c=ok", "run a", "W=0x5150"}},
            {"a synchronous failure is the result of its own execute",
                [](Fixture& f) {
                    f.ExecuteSync("a", Failure());
                    f.ExecuteSync("b");
                    f.Wait("W");
                    f.ExecuteSync("c");
                    f.Wait("W2");
                },
                {"start a", "end a", "exec a=0xF90004>0x5150", "exec b=0xF90004>0x5150", "W=ok", "start c", "end c", "exec c=ok",
                    "W2=ok"}},
            {"a start that throws counts as a failure",
                [](Fixture& f) {
                    f.Execute("a", new TestSupport::ThrowingAction(TestSupport::ThrowKind::Unknown));
                    f.ExecuteSync("b");
                    f.Wait("W");
                },
                {"exec a=0xF90008", "exec b=0xF90008", "W=ok"}},
            {"cancel and wait cancels the running actions and reports success",
                [](Fixture& f) {
                    f.ExecuteOnService("a");
                    f.ExecuteOnService("b");
                    f.Pump();
                    f.Wait("F", true);
                    f.Pump();
                },
                {"start a", "exec a=ok", "start b", "exec b=ok", "run a", "F=ok"}},
            {"cancelling the waited job gives the waiter the cancellation",
                [](Fixture& f) {
                    f.ExecuteOnService("a");
                    f.ExecuteOnService("b");
                    f.Wait("W");
                    f.jobs["W"]->Cancel();
                    f.Pump();
                    f.Pump();
                },
                {"start a", "exec a=ok", "start b", "exec b=ok", "W=cancelled"}},
            {"an execute after the wait opens a new batch",
                [](Fixture& f) {
                    f.ExecuteOnService("a");
                    f.Wait("W1");
                    f.ExecuteOnService("b");
                    f.Wait("W2");
                    f.Pump();
                    f.Pump();
                },
                {"start a", "exec a=ok", "start b", "exec b=ok", "run a", "W1=ok", "run b", "W2=ok"}},
        };
        for (const Interleaving& row : table)
        {
            SCOPED_TRACE(row.name);
            TestSupport::FinishWithin(kLimit, [&] {
                Fixture f;
                row.script(f);
                EXPECT_EQ(row.expected, f.log.Take());
            });
        }
    }

    TEST(LazyBarrier, TheWaiterSeesTheFirstFailureAndTheJobDescribesTheBarrier)
    {
        TestSupport::ScopedAsyncService service(ExecutionService::Mode::Manual);
        EventLog log;
        ServiceAction first(log, "a", Failure()), second(log, "b", Common::Error(4, 0x6060, "later failure"));
        LoggingHandler waiter(log, "W"), cancelled(log, "C");
        Async::LazyBarrier barrier;
        barrier.Execute(first);
        barrier.Execute(second);
        const boost::shared_ptr<Async::Job> job = barrier.Wait(waiter);
        EXPECT_EQ(0x9174396A01B27CE2ULL, job->Describe().GetLineTag());
        TestSupport::PumpAll();
        EXPECT_THAT(waiter.GetResult(), TestSupport::ChainIs(kFailureCode));

        ServiceAction third(log, "c");
        barrier.Execute(third);
        const boost::shared_ptr<Async::Job> cancelledJob = barrier.Wait(cancelled);
        cancelledJob->Cancel();
        TestSupport::PumpAll();
        EXPECT_EQ(0x9174396A01B27CD7ULL, cancelled.GetResult().GetLineTag());
    }

    TEST(LazyBarrier, DestroyingAnUnwaitedBarrierCancelsAndBlocksUntilTheActionsCompleted)
    {
        TestSupport::ScopedAsyncService service(ExecutionService::Mode::Manual);
        EventLog log;
        ServiceAction first(log, "a"), second(log, "b");
        std::atomic<bool> destroying(false), destroyed(false), blockedWhilePending(false);
        TestSupport::FinishWithin(kLimit, [&] {
            std::unique_ptr<Async::LazyBarrier> barrier(new Async::LazyBarrier);
            barrier->Execute(first);
            barrier->Execute(second);
            std::thread pump([&] {
                TestSupport::WaitUntil(kLimit, [&] { return destroying.load(); });
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                blockedWhilePending = !destroyed.load();
                TestSupport::PumpAll();
            });
            destroying = true;
            barrier.reset();
            destroyed = true;
            pump.join();
        });
        EXPECT_TRUE(blockedWhilePending.load());
        // Both actions were cancelled before they could run.
        EXPECT_EQ((std::vector<std::string>{"start a", "start b"}), log.Take());
    }

    TEST(LazyBarrier, DestroyingABarrierWhoseActionsCompletedDoesNotBlock)
    {
        TestSupport::FinishWithin(kLimit, [] {
            TestSupport::SyncAction failing(Failure());
            Async::LazyBarrier barrier;
            EXPECT_EQ(kFailureCode, barrier.Execute(failing).GetSubError().GetCode());
            EXPECT_EQ(Async::kLogicErrorCode, barrier.Execute(std::auto_ptr<Async::Action>()).GetCode());
        });
    }
}
