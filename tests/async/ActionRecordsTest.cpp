/*
 * Runs single action records without a hive and checks the order of what they report. Start runs
 * the action, and its result goes to the driver's Complete, which asks the record to recycle
 * itself and is called back with either Reuse or Discard. Remove answers true and hands out an
 * action to wait on while a run is in progress, and false when there is none. A shared event log
 * puts completions, recycling and finished removals in one sequence, so most tests compare that
 * whole sequence.
 */
#include "async/ActionRecords.h"

#include "async/Errors.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"
#include "support/ScriptedActions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using Async::ActionHive::ActionRecord;
    using Async::ActionHive::ActionRecordFactory;
    using TestSupport::EventLog;
    using TestSupport::ManualAction;
    using TestSupport::RecordingHandler;

    // Logs each completion and the policy the record then chose.
    class Driver : public Async::ActionHive::CompletionHandler, public Async::ActionHive::RecyclePolicy
    {
    public:
        explicit Driver(EventLog& log) : m_log(log) {}

        bool Complete(ActionRecord& record, const Common::Error& result) override
        {
            // The hook runs before Recycle, at a point where the result has arrived but the record
            // has not yet finished its run. The removal test below depends on that gap.
            if (duringCompletion)
                duringCompletion();
            m_log.Add("completed " + TestSupport::ResultName(result));
            results.push_back(result);
            // The record calls back into this object from inside Recycle, so "reuse" or "discard"
            // always follows its "completed" entry directly in the log.
            record.Recycle(*this);
            return false;
        }
        void Reuse() override { m_log.Add("reuse"); }
        void Discard() override { m_log.Add("discard"); }

        std::vector<Common::Error> results;
        // Runs first in each completion.
        std::function<void()> duringCompletion;

    private:
        // Held by reference: the log has to be declared before the driver.
        EventLog& m_log;
    };

    // A record over an action that the test keeps.
    std::auto_ptr<ActionRecord> MakeRecord(bool cyclic, Async::Action& action)
    {
        std::auto_ptr<Async::Action> forward(new TestSupport::ForwardingAction(action));
        // The factory lives only for this call, so the records it makes must not depend on it
        // later.
        ActionRecordFactory factory;
        std::auto_ptr<ActionRecord> record = cyclic ? factory.CreateCyclic(forward) : factory.CreateRunOnce(forward);
        EXPECT_FALSE(forward.get()) << "the factory takes the action";
        return record;
    }

    TEST(ActionRecord, HandlesAreStableAndDistinct)
    {
        TestSupport::SyncAction action;
        const std::auto_ptr<ActionRecord> a = MakeRecord(false, action);
        const std::auto_ptr<ActionRecord> b = MakeRecord(true, action);
        EXPECT_EQ(a->GetHandle(), a->GetHandle());
        // The handle is the record's own address. It stays the same when the owning pointer is
        // handed on, and it is unique only among records that exist at the same time.
        EXPECT_EQ(a->GetHandle(), static_cast<void*>(a.get()));
        EXPECT_NE(a->GetHandle(), b->GetHandle());
    }

    TEST(ActionRecord, EveryRunReportsItsResultAndTheRecordChoosesItsRecycling)
    {
        for (bool cyclic : {false, true})
        {
            SCOPED_TRACE(cyclic ? "cyclic" : "run-once");
            EventLog log;
            Driver driver(log);
            const Common::Error failure(3, 0x5150, "failed");
            TestSupport::SyncAction succeeding, failing(failure);
            const std::auto_ptr<ActionRecord> record = MakeRecord(cyclic, succeeding);
            record->Start(driver);
            // A run-once record can be started again: it only asks to be discarded, and leaves it
            // to its owner to act on that.
            record->Start(driver);
            const std::auto_ptr<ActionRecord> failingRecord = MakeRecord(cyclic, failing);
            failingRecord->Start(driver);
            const std::string recycled = cyclic ? "reuse" : "discard";
            // Three starts give six entries, a completion and a recycling choice for each. The
            // failure changes the reported result but not the choice, which depends only on the
            // kind of record.
            EXPECT_EQ(log.Take(),
                (std::vector<std::string>{
                    "completed ok", recycled, "completed ok", recycled, "completed 0x5150", recycled}));
            EXPECT_EQ(succeeding.GetExecuteCount(), 2);
        }
    }

    TEST(ActionRecord, RemovalDuringARunCancelsItAndHandsOutAnActionThatWaitsForIt)
    {
        for (bool cyclic : {false, true})
        {
            SCOPED_TRACE(cyclic ? "cyclic" : "run-once");
            EventLog log;
            Driver driver(log);
            ManualAction action;
            const std::auto_ptr<ActionRecord> record = MakeRecord(cyclic, action);
            record->Start(driver);
            // The pointer already holds an action that would complete inside its start. The waiter
            // below does not complete at once, which shows that Remove has put its own action
            // there.
            std::auto_ptr<Async::Action> removeAction(new TestSupport::SyncAction);
            EXPECT_TRUE(record->Remove(removeAction));
            ASSERT_TRUE(removeAction.get());
            EXPECT_EQ(action.GetCancelCount(), 1);

            TestSupport::LoggingHandler waiter(log, "removed");
            const boost::shared_ptr<Async::Job> job = removeAction->Execute(waiter);
            // The remove action may be destroyed once it is executed; the job alone keeps the
            // waiter registered until the run ends.
            removeAction.reset();
            EXPECT_FALSE(waiter.IsCompleted());
            action.Complete();
            // The removal ends the cycling: the record is discarded.
            EXPECT_EQ(log.Take(), (std::vector<std::string>{"completed ok", "discard", "removed=ok"}));

            // Once the run has ended a remove action completes at once.
            std::auto_ptr<Async::Action> late;
            // The record was removed during its run. If this start had run the manual action, that
            // run would still be open and Remove would answer true.
            record->Start(driver);
            log.Take();
            EXPECT_FALSE(record->Remove(late));
        }
    }

    // As a stop on another thread does while the result is on its way: the
    // removal must wait for it, or the stop frees the driver under it.
    TEST(ActionRecord, ARemovalWhileTheResultReachesTheDriverWaitsForIt)
    {
        EventLog log;
        Driver driver(log);
        ManualAction action;
        const std::auto_ptr<ActionRecord> record = MakeRecord(false, action);
        record->Start(driver);
        bool removed = false;
        TestSupport::LoggingHandler waiter(log, "removed");
        // Kept outside the lambda because the remove action dies when the lambda returns, while
        // the wait has to last until the record has finished its completion.
        boost::shared_ptr<Async::Job> job;
        driver.duringCompletion = [&] {
            std::auto_ptr<Async::Action> removeAction;
            removed = record->Remove(removeAction);
            if (removed)
                job = removeAction->Execute(waiter);
        };
        action.Complete();
        EXPECT_TRUE(removed);
        // The action had already completed when Remove was called, yet the run counts as open
        // until the driver is done. The waiter therefore comes last, after "discard".
        EXPECT_EQ(log.Take(), (std::vector<std::string>{"completed ok", "discard", "removed=ok"}));
    }

    TEST(ActionRecord, AnActionOfARunThatHasEndedCompletesAtOnce)
    {
        EventLog log;
        Driver driver(log);
        ManualAction action;
        const std::auto_ptr<ActionRecord> record = MakeRecord(true, action);
        record->Start(driver);
        std::auto_ptr<Async::Action> removeAction;
        ASSERT_TRUE(record->Remove(removeAction));
        action.Complete();
        RecordingHandler waiter;
        // The remove action was made during the run but is executed only after it. It must notice
        // that the run is over, or the waiter would never be called. The returned job can be
        // dropped because the completion happens inside this call.
        removeAction->Execute(waiter);
        EXPECT_EQ(waiter.GetCount(), 1);
        EXPECT_TRUE(waiter.GetResult().IsEmpty());
    }

    TEST(ActionRecord, ARecordRemovedBetweenRunsRefusesToStart)
    {
        for (bool cyclic : {false, true})
        {
            SCOPED_TRACE(cyclic ? "cyclic" : "run-once");
            EventLog log;
            Driver driver(log);
            TestSupport::SyncAction action;
            const std::auto_ptr<ActionRecord> record = MakeRecord(cyclic, action);
            std::auto_ptr<Async::Action> removeAction;
            // With no run in progress there is nothing to wait for, so the answer is false and the
            // pointer stays null. The record still remembers the removal.
            EXPECT_FALSE(record->Remove(removeAction));
            EXPECT_FALSE(removeAction.get());
            // The refusal takes the normal path: the driver gets a completion with a cancelled
            // error and then "discard", even for a cyclic record. An owner therefore needs no
            // separate check before it starts a record.
            record->Start(driver);
            EXPECT_EQ(action.GetExecuteCount(), 0);
            EXPECT_EQ(log.Take(), (std::vector<std::string>{"completed cancelled", "discard"}));
            ASSERT_EQ(driver.results.size(), 1U);
            EXPECT_THAT(driver.results[0], TestSupport::ChainIs(Async::kCancelledCode));
            EXPECT_EQ(driver.results[0].GetLineTag(), 0x8D7E2DF6E7FE3AD7ULL);
        }
    }

    TEST(ActionRecord, TheCompletionHandlerMayReleaseTheRecord)
    {
        // Owns the record and destroys it from inside that record's own completion call.
        class Releasing : public Async::ActionHive::CompletionHandler, public Async::ActionHive::RecyclePolicy
        {
        public:
            bool Complete(ActionRecord& record, const Common::Error&) override
            {
                record.Recycle(*this);
                // This must come after Recycle because the parameter refers to the same record and
                // dangles from here on. The record in turn must not touch its members once
                // Complete has returned.
                held.reset();
                return false;
            }
            void Reuse() override {}
            void Discard() override {}
            std::auto_ptr<ActionRecord> held;
        } releasing;
        // The test keeps the action, so only the wrapper inside the record is destroyed during the
        // completion and this object stays valid.
        ManualAction action;
        releasing.held = MakeRecord(true, action);
        releasing.held->Start(releasing);
        action.Complete();
        EXPECT_FALSE(releasing.held.get());
    }
}
