/*
 * Drives one hive through waits, completions, removals and detaches, and reads the outcome from
 * actions and handlers that the test owns. Adding an action only stores it; the next wait starts
 * it, and its completion ends that wait or stays queued for the one after. A run-once action is
 * then gone, while a cyclic one becomes pending until a further wait. The fixture starts the waits
 * and keeps their handlers and job handles, so a test can look back at an earlier wait. Each test
 * detaches the hive before the fixture is destroyed.
 */
#include "async/ActionHive.h"

#include "async/Errors.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"
#include "support/ScriptedActions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
    using TestSupport::EventLog;
    using TestSupport::ManualAction;
    using TestSupport::RecordingHandler;

    // The hive owns and destroys the wrapper it is given, while the action behind it stays with
    // the test, so its counters can still be read after the hive has dropped the wrapper.
    std::auto_ptr<Async::Action> Forward(Async::Action& action)
    {
        return std::auto_ptr<Async::Action>(new TestSupport::ForwardingAction(action));
    }

    // Members are destroyed in reverse order: first the job handles, then the handlers, then the
    // hive. A wait is thus dropped while its handler and the hive still exist.
    struct Fixture
    {
        Fixture() : hive(Async::ActionHive::Create()) {}

        // Starts a wait; true when it completed at once.
        bool Wait()
        {
            // The handler is stored before the wait starts because the wait may complete inside
            // the call. It is held by pointer so that its address stays the same when the vector
            // grows.
            waiters.emplace_back(new RecordingHandler);
            jobs.push_back(hive->WaitForEvents(*waiters.back()));
            return waiters.back()->IsCompleted();
        }
        // The newest wait only, which after a refused wait is not the one still waiting; tests
        // then use the index. There must have been at least one wait.
        RecordingHandler& Last() { return *waiters.back(); }

        std::auto_ptr<Async::ActionHive::Hive> hive;
        std::vector<std::unique_ptr<RecordingHandler>> waiters;
        std::vector<boost::shared_ptr<Async::Job>> jobs;
    };

    TEST(ActionHive, AnAdditionEndsAnIdleWaitAndStartsWithTheNextWait)
    {
        Fixture f;
        EXPECT_FALSE(f.Wait());
        ManualAction action;
        // The hive was empty, so the wait had nothing to run. The addition ends it with success,
        // which tells the client to wait again, and it is this second wait that starts the action.
        f.hive->Add(Forward(action));
        EXPECT_EQ(f.Last().GetCount(), 1);
        EXPECT_TRUE(f.Last().GetResult().IsEmpty());
        EXPECT_EQ(action.GetExecuteCount(), 0) << "nothing starts while nobody waits";

        EXPECT_FALSE(f.Wait());
        EXPECT_EQ(action.GetExecuteCount(), 1);
        action.Complete();
        EXPECT_EQ(f.Last().GetCount(), 1);
        // A run-once action is gone: the next wait is idle.
        EXPECT_FALSE(f.Wait());
        EXPECT_EQ(action.GetExecuteCount(), 1);
        // An empty keep-alive is accepted: there is simply nothing to release. The detach also
        // ends the idle wait, exactly once.
        f.hive->Detach(boost::shared_ptr<void>());
        EXPECT_EQ(f.Last().GetCount(), 1);
    }

    TEST(ActionHive, CyclicActionsRunOncePerWaitAndFailuresStillWakeWithSuccess)
    {
        for (bool fails : {false, true})
        {
            SCOPED_TRACE(fails ? "failing" : "succeeding");
            Fixture f;
            ManualAction action;
            f.hive->AddCyclic(Forward(action));
            // In round 2, for example, the wait raises the execute count from 1 to 2 and the
            // completion leaves it at 2. The third start needs the third wait.
            for (int round = 1; round <= 3; ++round)
            {
                EXPECT_FALSE(f.Wait());
                EXPECT_EQ(action.GetExecuteCount(), round);
                action.Complete(fails ? Common::Error(3, 0x5150, "failed") : Common::Error());
                EXPECT_EQ(f.Last().GetCount(), 1);
                // The wait reports only that something ended. The action's own failure is not
                // passed on, so the result is empty in both passes of the outer loop.
                EXPECT_TRUE(f.Last().GetResult().IsEmpty());
                EXPECT_EQ(action.GetExecuteCount(), round) << "it runs again only at the next wait";
            }
            f.hive->Detach(boost::shared_ptr<void>());
            EXPECT_EQ(action.GetCancelCount(), 0) << "a pending action has no run to cancel";
        }
    }

    TEST(ActionHive, CompletionsBeforeAWaitCompleteItAtOnceAndRearmEveryCyclicAction)
    {
        Fixture f;
        ManualAction a, b;
        f.hive->AddCyclic(Forward(a));
        f.hive->AddCyclic(Forward(b));
        EXPECT_FALSE(f.Wait());
        // This ends the first wait. When b completes on the next line nobody is waiting, so its
        // completion is queued and the second wait finds it at once. That same wait starts both
        // actions again, taking each count from 1 to 2.
        a.Complete();
        b.Complete();
        EXPECT_TRUE(f.Wait());
        EXPECT_TRUE(f.Last().GetResult().IsEmpty());
        EXPECT_EQ(a.GetExecuteCount(), 2);
        EXPECT_EQ(b.GetExecuteCount(), 2);
        f.hive->Detach(boost::shared_ptr<void>());
        // The second wait left both actions running and the detach has cancelled them. Completing
        // them ends those runs while the two locals, destroyed before the fixture, still exist.
        a.Complete();
        b.Complete();
    }

    TEST(ActionHive, RemovalDropsPendingActionsAndCancelsRunningOnes)
    {
        Fixture f;
        ManualAction pending, running;
        void* const pendingHandle = f.hive->AddCyclic(Forward(pending));
        void* const runningHandle = f.hive->AddCyclic(Forward(running));
        EXPECT_NE(pendingHandle, runningHandle);
        // No wait has happened yet, so this action has no run to cancel. It is dropped on the spot
        // and the wait below starts only the other one.
        f.hive->Remove(pendingHandle);
        EXPECT_FALSE(f.Wait());
        EXPECT_EQ(pending.GetExecuteCount(), 0);
        EXPECT_EQ(running.GetExecuteCount(), 1);

        f.hive->Remove(runningHandle);
        EXPECT_EQ(running.GetCancelCount(), 1);
        EXPECT_FALSE(f.Last().IsCompleted()) << "the wait goes on until the cancelled run has ended";
        running.Complete();
        EXPECT_EQ(f.Last().GetCount(), 1);
        // The next wait starts the removal's own action, which finds the run ended.
        EXPECT_TRUE(f.Wait());
        // A handle already removed, and an address that never was a handle, are both accepted and
        // change nothing: the next wait is idle and the execute count stays 1.
        f.hive->Remove(runningHandle);
        f.hive->Remove(&f);

        // Nothing runs any more: the wait is idle.
        EXPECT_FALSE(f.Wait());
        EXPECT_EQ(running.GetExecuteCount(), 1);
        f.hive->Detach(boost::shared_ptr<void>());
    }

    TEST(ActionHive, ASecondWaitIsRefusedAndCancellingAWaitLeavesTheActionsRunning)
    {
        Fixture f;
        ManualAction action;
        f.hive->AddCyclic(Forward(action));
        EXPECT_FALSE(f.Wait());
        // True here means refused, not woken: the second handler is completed at once with a logic
        // error below the wait job's description, and the first wait goes on undisturbed.
        EXPECT_TRUE(f.Wait());
        const auto waitJob = TestSupport::DescriptionIs(0xFC286C8D5EA1BE09ULL, Common::Msg::AsyncActionHiveWaitJob);
        EXPECT_THAT(f.Last().GetResult(), TestSupport::ChainIs(waitJob, Async::kLogicErrorCode));
        EXPECT_FALSE(f.waiters[0]->IsCompleted());

        // Cancelling the job ends the wait alone. The action keeps its run and can complete later,
        // when nobody is listening.
        f.jobs[0]->Cancel();
        ASSERT_EQ(f.waiters[0]->GetCount(), 1);
        EXPECT_THAT(f.waiters[0]->GetResult(),
            TestSupport::ChainIs(TestSupport::DescriptionIs(0xFC286C8D5EA1BE09ULL,
                                     u"ASYNC: Action hive waits for events job."),
                Async::kCancelledCode));
        EXPECT_EQ(action.GetCancelCount(), 0);

        action.Complete();
        EXPECT_TRUE(f.Wait()) << "the completion waited in the queue";
        f.hive->Detach(boost::shared_ptr<void>());
        // The wait above took the queued completion and started the cyclic action again, so one
        // more run has to be ended after the detach.
        action.Complete();
    }

    // The last copy of a waiting wait's handle unhooks it from the queue:
    // its handler, gone with it here, hears nothing more, and the next
    // completion waits for the next wait.
    TEST(ActionHive, ADroppedWaitUnhooksItselfAndTheNextWaitGetsTheCompletion)
    {
        Fixture f;
        ManualAction action;
        f.hive->AddCyclic(Forward(action));
        EXPECT_FALSE(f.Wait());
        // The handles go first. The wait has to be unhooked while its handler still exists,
        // otherwise the completion below could reach a destroyed handler.
        f.jobs.clear();
        f.waiters.clear();

        action.Complete();
        EXPECT_TRUE(f.Wait()) << "the completion waited in the queue";
        EXPECT_TRUE(f.Last().GetResult().IsEmpty());
        EXPECT_EQ(action.GetCancelCount(), 0);

        // A handle dropped after the completion changes nothing.
        f.jobs.clear();
        EXPECT_EQ(f.Last().GetCount(), 1);
        EXPECT_FALSE(f.Wait());
        f.hive->Detach(boost::shared_ptr<void>());
        // Checked before the action completes: the detach itself ends the wait and does not hold
        // it until the cancelled run is over.
        EXPECT_EQ(f.Last().GetCount(), 1);
        action.Complete();
    }

    TEST(ActionHive, TheStopActionCompletesOnceEveryRunHasEnded)
    {
        Fixture f;
        ManualAction cyclic, once, never;
        f.hive->AddCyclic(Forward(cyclic));
        f.hive->Add(Forward(once));
        EXPECT_FALSE(f.Wait());
        // Added after the wait has started the other two, so it is still pending when the stop
        // comes.
        f.hive->AddCyclic(Forward(never));
        const std::auto_ptr<Async::Action> stop = f.hive->CreateStopAction();
        RecordingHandler stopped;
        // Executing the stop, not creating it, cancels the runs. It completes only after the last
        // of them: with two running, the first completion leaves it waiting and the second ends
        // it.
        const boost::shared_ptr<Async::Job> stopJob = stop->Execute(stopped);
        EXPECT_EQ(cyclic.GetCancelCount(), 1);
        EXPECT_EQ(once.GetCancelCount(), 1);
        cyclic.Complete();
        EXPECT_FALSE(stopped.IsCompleted());
        once.Complete();
        EXPECT_EQ(stopped.GetCount(), 1);
        EXPECT_TRUE(stopped.GetResult().IsEmpty());

        // Every action is removed; the one that never ran never will.
        EXPECT_TRUE(f.Wait());
        EXPECT_FALSE(f.Wait());
        EXPECT_EQ(never.GetExecuteCount(), 0);
        EXPECT_EQ(cyclic.GetExecuteCount(), 1);
        f.hive->Detach(boost::shared_ptr<void>());
    }

    TEST(ActionHive, DetachStopsTheRunsAndKeepsTheKeepAliveUntilTheyHaveEnded)
    {
        // Declared before the fixture so that it outlives the hive, whose release of the
        // keep-alive writes to it.
        EventLog log;
        Fixture f;
        ManualAction action;
        f.hive->AddCyclic(Forward(action));
        EXPECT_FALSE(f.Wait());
        // The deleter logs instead of freeing, which marks the moment the last reference goes. The
        // temporary is gone when the statement ends, so an empty log afterwards shows that the
        // hive still holds its own copy.
        f.hive->Detach(boost::shared_ptr<void>(static_cast<void*>(&log), [&log](void*) { log.Add("released"); }));
        EXPECT_EQ(action.GetCancelCount(), 1);
        EXPECT_TRUE(log.Take().empty());
        action.Complete();
        EXPECT_EQ(f.Last().GetCount(), 1);
        EXPECT_TRUE(f.Last().GetResult().IsEmpty());
        EXPECT_EQ(log.Take(), std::vector<std::string>{"released"}) << "kept only until the last run ended";

        // A detached hive has nothing left to wait for.
        EXPECT_TRUE(f.Wait());
        EXPECT_THAT(f.Last().GetResult(), TestSupport::ChainIs(Async::kLogicErrorCode));
        f.hive->Add(Forward(action));
        // After a detach the result is null rather than a handle, so callers cannot count on
        // getting one.
        EXPECT_EQ(f.hive->AddCyclic(Forward(action)), nullptr);
    }

    TEST(ActionHive, DetachWithNothingRunningReleasesAtOnceAndAWaitingReaderIsWoken)
    {
        EventLog log;
        Fixture f;
        EXPECT_FALSE(f.Wait());
        // With no run to wait for, the keep-alive is released before this call returns.
        f.hive->Detach(boost::shared_ptr<void>(static_cast<void*>(&log), [&log](void*) { log.Add("released"); }));
        // The cancelled idle wait counts as a completion.
        EXPECT_EQ(f.Last().GetCount(), 1);
        EXPECT_TRUE(f.Last().GetResult().IsEmpty());
        EXPECT_EQ(log.Take(), std::vector<std::string>{"released"});
    }

    TEST(ActionHive, AStopActionOutlivesTheDetachAndOneMadeAfterItIsRefused)
    {
        Fixture f;
        const std::auto_ptr<Async::Action> before = f.hive->CreateStopAction();
        f.hive->Detach(boost::shared_ptr<void>());
        RecordingHandler early;
        const boost::shared_ptr<Async::Job> earlyJob = before->Execute(early);
        EXPECT_EQ(early.GetCount(), 1);
        EXPECT_TRUE(early.GetResult().IsEmpty());

        RecordingHandler late;
        // Creating a stop action after the detach still gives an action that can be executed. The
        // refusal arrives as the result of its run, so callers have to look there and not for
        // null.
        const boost::shared_ptr<Async::Job> lateJob = f.hive->CreateStopAction()->Execute(late);
        EXPECT_THAT(late.GetResult(), TestSupport::ChainIs(Async::kLogicErrorCode));
    }
}
