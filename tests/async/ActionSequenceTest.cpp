/*
 * Runs sequences, branches and journals over small scripted actions and compares the order they
 * ran in and the error chain the client got. A sequence starts each action when the one before it
 * has completed, and a failure ends the run. The special stop codes turn such an end into success.
 * A journal adds branches and future slots to this: a branch whose condition holds leaves the
 * program, and a future slot is read only when the run reaches it. Most actions complete inside
 * their own start; manual ones are used where the test needs to act between steps.
 */
#include "async/ActionSequence.h"
#include "async/Journal.h"

#include "async/Completion.h"
#include "async/Errors.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"
#include "support/ScriptedActions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace
{
    using TestSupport::EventLog;
    using TestSupport::FunctionAction;
    using TestSupport::ManualAction;
    using TestSupport::RecordingHandler;

    // Appears in no other role here, so finding it in a chain shows that the action's own failure
    // has reached the client.
    const std::uint32_t kFailureCode = 0x5150;

    Common::Error Failure() { return Common::Error(3, kFailureCode, "action failed"); }

    // A failure whose cause carries the code.
    Common::Error FailureHolding(std::uint32_t code)
    {
        // The head has a code of its own and the wanted code sits one level down. A stop code
        // wrapped like this is recognized only if the whole chain is searched.
        Common::Error head(4, 0x5151, "wrapped");
        head.SetSubError(Common::Error(5, code));
        return head;
    }

    // Logs its name, then completes inside its start with the result.
    boost::shared_ptr<Async::Action> Logged(
        EventLog& log, const std::string& name, const Common::Error& result = Common::Error())
    {
        // The log is captured by reference and must outlive the action; the name and the result
        // are copied. The empty job is fitting because the action is finished before it returns.
        return boost::shared_ptr<Async::Action>(new FunctionAction([&log, name, result](Async::ActionHandler& handler) {
            log.Add(name);
            handler.Complete(result);
            return boost::shared_ptr<Async::Job>();
        }));
    }

    // Logs its name and answers whether it has been called `trueAfter` times.
    std::function<bool()> Condition(EventLog& log, int trueAfter)
    {
        // The counter is shared because std::function may be copied, and a counter stored in each
        // copy would start over. With trueAfter at 3 the answers are false, false, true, and they
        // stay true from then on.
        auto calls = std::make_shared<int>(0);
        return [&log, calls, trueAfter] {
            log.Add("c?");
            return ++*calls >= trueAfter;
        };
    }

    TEST(ActionSequence, EmptySequencesCompleteAtOnceWithoutAJob)
    {
        Async::ActionSequence sequence;
        // A null action is not stored, so the sequence is still empty. The cyclic run must also
        // end at once, since repeating nothing would never finish.
        sequence.Add(boost::shared_ptr<Async::Action>());
        for (bool cyclic : {false, true})
        {
            RecordingHandler client;
            EXPECT_FALSE(sequence.Run(cyclic, client));
            EXPECT_EQ(client.GetCount(), 1);
            EXPECT_TRUE(client.GetResult().IsEmpty());
        }
    }

    TEST(ActionSequence, ResultsDecideWhetherTheRunGoesOn)
    {
        struct Case
        {
            const char* name;
            bool cyclic;
            Common::Error secondResult;
            std::vector<std::string> expectedRun;
            // The sequence's job names itself above a failure completed in
            // an action's start (all of these are).
            std::vector<std::uint32_t> expectedChain;
        };
        // Action a succeeds in each row, so the result of b decides whether c is reached. An empty
        // expected chain means success. No row has a cyclic run in which all succeed, because it
        // would never return. The stop-cycling code shows the difference between the modes: it is
        // success for a cyclic run and an ordinary failure for a plain one.
        const std::vector<Case> table = {
            {"all succeed", false, Common::Error(), {"a", "b", "c"}, {}},
            {"an ordinary failure ends the run with it", false, Failure(), {"a", "b"}, {Async::kDescriptionCode, kFailureCode}},
            {"stop-sequence in a cause ends a plain run with success", false, FailureHolding(Async::kStopSequenceCode),
                {"a", "b"}, {}},
            {"stop-sequence in a cause ends a cyclic run with success", true, FailureHolding(Async::kStopSequenceCode),
                {"a", "b"}, {}},
            {"stop-cycling ends a cyclic run with success", true, Async::StopCyclingError(), {"a", "b"}, {}},
            {"stop-cycling is a failure to a plain run", false, Async::StopCyclingError(), {"a", "b"},
                {Async::kDescriptionCode, Async::kStopCyclingCode}},
            {"an ordinary failure ends a cyclic run with it", true, Failure(), {"a", "b"}, {Async::kDescriptionCode, kFailureCode}},
        };
        for (const Case& c : table)
        {
            SCOPED_TRACE(c.name);
            EventLog log;
            Async::ActionSequence sequence;
            sequence.Add(Logged(log, "a"));
            sequence.Add(Logged(log, "b", c.secondResult));
            sequence.Add(Logged(log, "c"));
            RecordingHandler client;
            const boost::shared_ptr<Async::Job> job = sequence.Run(c.cyclic, client);
            // A sequence with actions returns a job even when the run has already ended inside
            // Run, unlike an empty one, which returns null.
            EXPECT_TRUE(job);
            EXPECT_EQ(log.Take(), c.expectedRun);
            ASSERT_EQ(client.GetCount(), 1);
            EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(c.expectedChain));
        }
    }

    TEST(ActionSequence, EachActionStartsOnlyAfterThePreviousCompleted)
    {
        ManualAction first, second;
        Async::ActionSequence sequence;
        // The deleter does nothing because the action is a local. The locals are declared before
        // the sequence and so outlive the pointers it holds.
        sequence.Add(boost::shared_ptr<Async::Action>(&first, [](Async::Action*) {}));
        sequence.Add(boost::shared_ptr<Async::Action>(&second, [](Async::Action*) {}));
        RecordingHandler client;
        const boost::shared_ptr<Async::Job> job = sequence.Execute(client);
        EXPECT_EQ(first.GetExecuteCount(), 1);
        EXPECT_EQ(second.GetExecuteCount(), 0);
        // The second action is started from inside this call, so its count is already 1 when the
        // call returns.
        first.Complete();
        EXPECT_EQ(second.GetExecuteCount(), 1);
        EXPECT_FALSE(client.IsCompleted());
        second.Complete();
        EXPECT_EQ(client.GetCount(), 1);
        EXPECT_TRUE(client.GetResult().IsEmpty());
    }

    TEST(ActionSequence, CancelReachesTheRunningActionAndItsResultEndsTheRun)
    {
        // Constructed with true, this action ends its run when it is cancelled, which is why the
        // test never calls Complete on it.
        ManualAction running(true);
        EventLog log;
        Async::ActionSequence sequence;
        sequence.Add(boost::shared_ptr<Async::Action>(&running, [](Async::Action*) {}));
        sequence.Add(Logged(log, "after"));
        RecordingHandler client;
        const boost::shared_ptr<Async::Job> job = sequence.Execute(client);
        // Cancelling the sequence's job is passed on to the action now running. The cancelled
        // result then ends the run like any other failure, with the job's description above it,
        // and the next action is not started.
        job->Cancel();
        EXPECT_EQ(running.GetCancelCount(), 1);
        ASSERT_EQ(client.GetCount(), 1);
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(TestSupport::UnidentifiedJobRecord(), Async::kCancelledCode));
        EXPECT_TRUE(log.Take().empty());
    }

    TEST(ActionSequence, SynchronousActionsRunAsALoopInConstantStackDepth)
    {
        // If each completion started the next action from within itself, even 100 bytes of stack
        // per action would add up to about 10 MB here.
        const int kActions = 100000;
        // The starting values differ, so the equality check at the end fails if no frame was ever
        // recorded.
        std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
        int started = 0;
        const boost::shared_ptr<Async::Action> action(new FunctionAction([&](Async::ActionHandler& handler) {
            // The first start is left out because it may be made at a different depth from the
            // later ones. From the second on, the frame address has to be exactly the same.
            if (++started > 1)
            {
                const std::uintptr_t frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
                lowest = std::min(lowest, frame);
                highest = std::max(highest, frame);
            }
            handler.Complete(Common::Error());
            return boost::shared_ptr<Async::Job>();
        }));
        Async::ActionSequence sequence;
        // The same action is added each time, so a single object is started 100000 times and one
        // counter sees all the starts.
        for (int i = 0; i < kActions; ++i)
            sequence.Add(action);
        RecordingHandler client;
        sequence.Execute(client);
        EXPECT_EQ(started, kActions);
        EXPECT_EQ(client.GetCount(), 1);
        EXPECT_EQ(highest, lowest) << "the stack grew with the actions";
    }

    TEST(BranchingAction, RunsTheChosenActionAndReturnsItsJob)
    {
        for (bool condition : {true, false})
        {
            ManualAction whenTrue, whenFalse;
            std::unique_ptr<Async::BranchingAction> branch(new Async::BranchingAction([condition] { return condition; },
                boost::shared_ptr<Async::Action>(&whenTrue, [](Async::Action*) {}),
                boost::shared_ptr<Async::Action>(&whenFalse, [](Async::Action*) {})));
            RecordingHandler client;
            const boost::shared_ptr<Async::Job> job = branch->Execute(client);
            ManualAction& chosen = condition ? whenTrue : whenFalse;
            EXPECT_EQ(whenTrue.GetExecuteCount(), condition ? 1 : 0);
            EXPECT_EQ(whenFalse.GetExecuteCount(), condition ? 0 : 1);
            // The branch may go while its choice runs.
            branch.reset();
            // The job must belong to the chosen action itself: the branch is already destroyed,
            // and the cancel still has to arrive.
            job->Cancel();
            EXPECT_EQ(chosen.GetCancelCount(), 1);
            chosen.Complete();
            EXPECT_EQ(client.GetCount(), 1);
        }
    }

    TEST(Journal, ProgramsWithBranchesRunAsRecorded)
    {
        struct Case
        {
            const char* name;
            bool cyclic;
            int conditionTrueAfter;
            Common::Error bResult;
            std::vector<std::string> expectedRun;
            // The sequence's job names itself above a failure completed in
            // an action's start (all of these are).
            std::vector<std::uint32_t> expectedChain;
        };
        // A condition that holds leaves the program, so b is skipped. In the third row it is false
        // twice and true on the third call: a and b run in two full rounds, and the third ends
        // after a and the check. In the second row 99 is never reached, so b runs and the plain
        // journal ends. In the last row b fails in the first round, before the condition could
        // become true.
        const std::vector<Case> table = {
            {"plain, condition true: leaves after a", false, 1, Common::Error(), {"a", "c?"}, {}},
            {"plain, condition false: runs b", false, 99, Common::Error(), {"a", "c?", "b"}, {}},
            {"cyclic: repeats until the condition holds", true, 3, Common::Error(),
                {"a", "c?", "b", "a", "c?", "b", "a", "c?"}, {}},
            {"cyclic: a failure of b ends it with that failure", true, 3, Failure(), {"a", "c?", "b"}, {Async::kDescriptionCode, Async::kDescriptionCode, kFailureCode}},
        };
        for (const Case& c : table)
        {
            SCOPED_TRACE(c.name);
            EventLog log;
            std::unique_ptr<Async::Journal> journal(c.cyclic ? new Async::CyclicJournal : new Async::Journal);
            journal->Add(Logged(log, "a"));
            journal->AddBranch(Condition(log, c.conditionTrueAfter));
            journal->Add(Logged(log, "b", c.bResult));
            RecordingHandler client;
            journal->Execute(client);
            EXPECT_EQ(log.Take(), c.expectedRun);
            ASSERT_EQ(client.GetCount(), 1);
            // A failure of b, which stands behind the branch, arrives below two job descriptions.
            // In the linear journal further down, a failure has only one above it.
            EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(c.expectedChain));
        }
    }

    TEST(Journal, EmptyAndLinearJournals)
    {
        EventLog log;
        Async::Journal journal;
        RecordingHandler empty;
        // Executing an empty journal succeeds and does not close it: the actions below are added
        // to the same object afterwards.
        journal.Execute(empty);
        EXPECT_EQ(empty.GetCount(), 1);
        EXPECT_TRUE(empty.GetResult().IsEmpty());

        journal.Add(Logged(log, "a", Failure()));
        journal.Add(Logged(log, "b"));
        journal.Add(boost::shared_ptr<Async::Action>());
        // Executed twice: each run goes through the same program.
        for (int run = 0; run < 2; ++run)
        {
            RecordingHandler client;
            journal.Execute(client);
            EXPECT_EQ(log.Take(), std::vector<std::string>{"a"});
            EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(TestSupport::UnidentifiedJobRecord(), kFailureCode));
        }
    }

    TEST(Journal, TheRunningProgramOutlivesTheJournal)
    {
        EventLog log;
        ManualAction first;
        std::unique_ptr<Async::Journal> journal(new Async::Journal);
        journal->Add(boost::shared_ptr<Async::Action>(&first, [](Async::Action*) {}));
        journal->AddBranch([] { return false; });
        journal->Add(Logged(log, "b"));
        RecordingHandler client;
        const boost::shared_ptr<Async::Job> job = journal->Execute(client);
        // The journal goes while its first action is still running. The branch and b have not been
        // reached yet, so the run has to keep the rest of the program alive by itself.
        journal.reset();
        // The branch is evaluated only now. Its condition is false, so the run goes on to b, which
        // completes at once and ends the journal inside this call.
        first.Complete();
        EXPECT_EQ(log.Take(), std::vector<std::string>{"b"});
        EXPECT_EQ(client.GetCount(), 1);
    }

    TEST(Journal, FutureActionsRunWhatTheSlotHoldsWhenReached)
    {
        EventLog log;
        Async::Journal journal;
        // The slot is still empty when the journal is built. The producer fills it through this
        // variable during the run, so what the journal keeps must share the slot and not hold a
        // copy of its contents.
        Async::Future<std::auto_ptr<Async::Action>> future;
        journal.Add(boost::shared_ptr<Async::Action>(new FunctionAction([&](Async::ActionHandler& handler) {
            log.Add("producer");
            future.GetSlot().reset(new FunctionAction([&](Async::ActionHandler& inner) {
                log.Add("produced");
                return Async::CompleteWithSuccess(inner);
            }));
            return Async::CompleteWithSuccess(handler);
        })));
        // Has to come after the producer: the slot is read when the run gets to this step, and an
        // empty one fails.
        journal.AddWithFuture(future);
        RecordingHandler client;
        journal.Execute(client);
        EXPECT_EQ(log.Take(), (std::vector<std::string>{"producer", "produced"}));
        EXPECT_TRUE(client.GetResult().IsEmpty());
    }

    TEST(Journal, AnEmptyFutureSlotIsALogicError)
    {
        EventLog log;
        Async::Journal journal;
        // Nothing can fill this slot, as the test keeps no copy of the future. The run reports a
        // logic error at this step instead of calling a null action, and what follows is not
        // started.
        journal.AddWithFuture(Async::Future<std::auto_ptr<Async::Action>>());
        journal.Add(Logged(log, "after"));
        RecordingHandler client;
        journal.Execute(client);
        ASSERT_EQ(client.GetCount(), 1);
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(TestSupport::UnidentifiedJobRecord(), Async::kLogicErrorCode));
        EXPECT_TRUE(log.Take().empty());
    }
}
