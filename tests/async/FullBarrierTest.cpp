/*
 * Drives an Async::FullBarrier with actions that finish at once, from a manual service queue or by
 * hand, and checks the order in which results come out. An action's result goes to the accumulator
 * with its index in the batch; the waiter completes after the last one and does not see the
 * failures. Actions, accumulator and waiters write to one log, so a script's expected lines fix
 * the order between them. Further tests cover an action that throws on start, the two tracing
 * accumulators, and a barrier destroyed before its action ends.
 */
#include "async/FullBarrier.h"

#include "async/Errors.h"
#include "common/Trace.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"
#include "support/ScopedAsyncService.h"
#include "support/ScriptedActions.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using Host::ExecutionService;
    using TestSupport::EventLog;
    using TestSupport::LoggingHandler;
    using TestSupport::ResultName;
    using TestSupport::ServiceAction;

    const std::uint32_t kFailureCode = 0x5150;

    Common::Error Failure() { return Common::Error(3, kFailureCode, "action failed"); }

    class LoggingAccumulator : public Async::ResultAccumulator
    {
    public:
        // Keeps a reference, so the log must outlive the accumulator.
        explicit LoggingAccumulator(EventLog& log) : m_log(log) {}

        void Accumulate(std::uint32_t index, const Common::Error& result) override
        {
            m_log.Add("acc " + std::to_string(index) + " " + ResultName(result));
        }

    private:
        EventLog& m_log;
    };

    struct Fixture
    {
        Fixture() : service(ExecutionService::Mode::Manual), accumulator(log), barrier(accumulator) {}

        void Execute(const std::string& name, const Common::Error& result = Common::Error())
        {
            // Stored by pointer, so the address given to the barrier stays the same when the
            // vector grows.
            actions.emplace_back(new ServiceAction(log, name, result));
            barrier.Execute(*actions.back());
        }
        void ExecuteNow(const std::string& name, const Common::Error& result)
        {
            // A local is enough here because the action completes before the barrier's Execute
            // returns.
            TestSupport::SyncAction action(result);
            // Logged before the call, since the accumulator's line is written during it.
            log.Add("start " + name);
            barrier.Execute(action);
        }
        // An action the script completes by hand, in any order.
        void ExecuteManual(const std::string& name)
        {
            manual[name].reset(new TestSupport::ManualAction);
            log.Add("start " + name);
            barrier.Execute(*manual[name]);
        }
        void Finish(const std::string& name, const Common::Error& result = Common::Error())
        {
            // Logged first because completing the action can run the accumulator and the waiter
            // before Complete returns.
            log.Add("finish " + name);
            manual[name]->Complete(result);
        }
        void Wait(const std::string& name)
        {
            handlers[name].reset(new LoggingHandler(log, name));
            jobs[name] = barrier.Wait(*handlers[name]);
            // A job is required even when the wait completed at once.
            if (!jobs[name])
                ADD_FAILURE() << name << ": the barrier returned no job";
        }
        void Pump() { service->RunOne(); }

        // The members are built in this order and destroyed in reverse: the service outlives what
        // queues work on it, and the log and accumulator exist before the barrier that uses them.
        TestSupport::ScopedAsyncService service;
        EventLog log;
        LoggingAccumulator accumulator;
        Async::FullBarrier barrier;
        std::vector<std::unique_ptr<ServiceAction>> actions;
        std::map<std::string, std::unique_ptr<TestSupport::ManualAction>> manual;
        std::map<std::string, std::unique_ptr<LoggingHandler>> handlers;
        std::map<std::string, boost::shared_ptr<Async::Job>> jobs;
    };

    struct Interleaving
    {
        const char* name;
        std::function<void(Fixture&)> script;
        std::vector<std::string> expected;
    };

    TEST(FullBarrier, InterleavingsReportEveryResultToTheAccumulatorBeforeTheWaiter)
    {
        const std::vector<Interleaving> table = {
            {"a wait right after construction completes at once",
                [](Fixture& f) {
                    f.Wait("W");
                    f.Execute("a");
                    // The first wait found no actions and passed; this one has to wait for "a" and
                    // completes only after its result was accumulated.
                    f.Wait("W2");
                    f.Pump();
                },
                {"W=ok", "start a", "run a", "acc 0 ok", "W2=ok"}},
            {"a failure goes to the accumulator only; results arrive in completion order",
                [](Fixture& f) {
                    f.ExecuteManual("a");
                    f.ExecuteManual("b");
                    f.ExecuteManual("c");
                    f.Wait("W");
                    // Indexes follow the order of starting, a=0, b=1, c=2, whereas the lines
                    // follow the order of finishing, so the log shows 2, 0, 1. W still ends with
                    // ok although b failed.
                    f.Finish("c");
                    f.Finish("a");
                    f.Finish("b", Failure());
                },
                {"start a", "start b", "start c", "finish c", "acc 2 ok", "finish a", "acc 0 ok", "finish b",
                    "acc 1 0x5150", "W=ok"}},
            {"a wait after every action completed passes at once",
                [](Fixture& f) {
                    f.Execute("a");
                    f.Pump();
                    // Index 1 although "a" is already finished, since no wait has closed the
                    // batch. The failure carries an extra 0xF90004 at its head because it arrived
                    // before the start returned; the hand-completed failure in the row above has
                    // none.
                    f.ExecuteNow("b", Failure());
                    f.Wait("W");
                },
                {"start a", "run a", "acc 0 ok", "start b", "acc 1 0xF90004>0x5150", "W=ok"}},
            {"cancelling the waited job cancels both running actions",
                [](Fixture& f) {
                    f.Execute("a");
                    f.Execute("b");
                    f.Wait("W");
                    // Cancelling does not finish the actions at once. Each still needs its pump,
                    // which logs a cancelled result without a "run" line, and W completes after
                    // the second.
                    f.jobs["W"]->Cancel();
                    f.Pump();
                    f.Pump();
                },
                {"start a", "start b", "acc 0 0xF90004>0xF90004>cancelled", "acc 1 0xF90004>0xF90004>cancelled", "W=cancelled"}},
            {"a cancel after one action completed cancels the other",
                [](Fixture& f) {
                    f.Execute("a");
                    f.Execute("b");
                    f.Wait("W");
                    f.Pump();
                    // The result of "a" is already accumulated and stays ok; only "b" is
                    // cancelled, which is enough for W to end as cancelled.
                    f.jobs["W"]->Cancel();
                    f.Pump();
                },
                {"start a", "start b", "run a", "acc 0 ok", "acc 1 0xF90004>0xF90004>cancelled", "W=cancelled"}},
            {"a cancel with nothing running changes nothing",
                [](Fixture& f) {
                    f.Execute("a");
                    f.Pump();
                    f.Wait("W");
                    // W completed inside the wait, so this must neither complete it again nor
                    // alter its result.
                    f.jobs["W"]->Cancel();
                },
                {"start a", "run a", "acc 0 ok", "W=ok"}},
            {"the index restarts in each batch",
                [](Fixture& f) {
                    f.Execute("a");
                    f.Execute("b");
                    f.Wait("W1");
                    // The wait for W1 closed the batch of a and b, so c gets index 0 even though
                    // they have not run yet. W1 does not wait for c: its line comes before "run
                    // c".
                    f.Execute("c");
                    f.Wait("W2");
                    f.Pump();
                    f.Pump();
                    f.Pump();
                },
                {"start a", "start b", "start c", "run a", "acc 0 ok", "run b", "acc 1 ok", "W1=ok", "run c",
                    "acc 0 ok", "W2=ok"}},
        };
        for (const Interleaving& row : table)
        {
            SCOPED_TRACE(row.name);
            Fixture f;
            row.script(f);
            EXPECT_EQ(row.expected, f.log.Take());
        }
    }

    TEST(FullBarrier, AStartThatThrowsReachesTheAccumulatorAsAnError)
    {
        EventLog log;
        LoggingAccumulator accumulator(log);
        Async::FullBarrier barrier(accumulator);
        TestSupport::ThrowingAction throwing(TestSupport::ThrowKind::StdException, "boom");
        // The exception is caught by the barrier and accumulated under index 0. The barrier stays
        // usable, and the wait that follows passes at once with ok.
        barrier.Execute(throwing);
        LoggingHandler waiter(log, "W");
        barrier.Wait(waiter);
        EXPECT_EQ((std::vector<std::string>{"acc 0 0xF90007", "W=ok"}), log.Take());
    }

    TEST(FullBarrier, TracersReportOnlyRealFailuresAtTheirLevels)
    {
        struct Row
        {
            // A level of -1 means that no trace is expected. A row sets both levels or neither, as
            // the check below looks only at the first.
            Common::Error result;
            int errorTracerLevel;
            int debugTracerLevel;
        };
        const std::vector<Row> table = {
            {Common::Error(), -1, -1},
            {Async::MakeCancelledError(9), -1, -1},
            {[] {
                 // Hides the cancellation under another error, to check that the tracers search
                 // the chain and not just its head.
                 Common::Error head(5, 0xF90004, "context");
                 head.SetSubError(Async::CancelledError());
                 return head;
             }(),
                -1, -1},
            {Failure(), 4, 1},
        };
        // Lowered because the debug tracer reports at level 1; the last line of the test sets it
        // to 2.
        Common::SetTraceLevel(1);
        for (const Row& row : table)
        {
            SCOPED_TRACE(ResultName(row.result));
            TestSupport::TraceCapture capture(true);
            Async::BarrierErrorTracer errorTracer;
            Async::BarrierDebugTracer debugTracer;
            // The error tracer goes first, so a real failure gives the levels 4, 1 in that order.
            errorTracer.Accumulate(0, row.result);
            debugTracer.Accumulate(0, row.result);
            std::vector<int> levels;
            for (const TestSupport::CapturedTrace& trace : capture.Take())
            {
                levels.push_back(trace.level);
                // The trace must carry the error unchanged.
                EXPECT_EQ(row.result.GetRecord(), trace.error.GetRecord());
            }
            std::vector<int> expected;
            // When no trace is expected the vector stays empty, so a stray trace fails the
            // comparison too.
            if (row.errorTracerLevel >= 0)
                expected = {row.errorTracerLevel, row.debugTracerLevel};
            EXPECT_EQ(expected, levels);
        }
        Common::SetTraceLevel(2);
    }

    TEST(FullBarrier, TheWaitedJobDescribesTheBarrierAndDestroyingTheBarrierLeavesActionsRunning)
    {
        TestSupport::ScopedAsyncService service(ExecutionService::Mode::Manual);
        EventLog log;
        // Declared outside the block because it still receives the action's result after the
        // barrier is gone.
        LoggingAccumulator accumulator(log);
        ServiceAction action(log, "a");
        LoggingHandler waiter(log, "W");
        boost::shared_ptr<Async::Job> job;
        {
            Async::FullBarrier barrier(accumulator);
            barrier.Execute(action);
            job = barrier.Wait(waiter);
        }
        // The description comes from the job itself and is available after the barrier's
        // destruction.
        EXPECT_EQ(0x368CB7423C1C08D9ULL, job->Describe().GetLineTag());
        // Wrapped in an error only because the matcher takes one; both numbers are arbitrary.
        EXPECT_THAT(Common::Error(1, 1, job->Describe().text.c_str()),
            TestSupport::CatalogueMessageIs(u"ASYNC: Full barrier action job."));
        // The action is still queued, and the job can cancel it without the barrier. The pump then
        // delivers the result to the accumulator first and to the waiter second.
        job->Cancel();
        EXPECT_TRUE(service->RunOne());
        EXPECT_EQ((std::vector<std::string>{"start a", "acc 0 0xF90004>0xF90004>cancelled", "W=cancelled"}), log.Take());
        // The waiter's cancellation has its own line tag, different from the one in the job's
        // description.
        EXPECT_EQ(0x368CB7423C1C08CEULL, waiter.GetResult().GetLineTag());
    }
}
