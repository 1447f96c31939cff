/*
 * Drives a JobControl through starts, completions and cancels and checks what the client hears,
 * how often, and which state the control is left in. Perform runs an action for a client; Cancel
 * applies to the current run or, failing that, to the next one. The doubles decide when an action
 * completes: inside its start, later by hand, or from the job's Cancel. The fixture records the
 * state changes on the way and compares them with the allowed set. After a delivery the control is
 * back in state 0, or in 3 when a cancel still waits for the next start.
 */
#include "async/Errors.h"
#include "async/JobControl.h"
#include "common/MessageCatalogue.h"

#include "support/AsyncDoubles.h"
#include "support/TraceCapture.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace
{
    using TestSupport::FunctionAction;
    using TestSupport::ManualAction;
    using TestSupport::RecordingHandler;
    using TestSupport::SyncAction;
    using TestSupport::ThrowKind;

    // Differs from the 0xF900.. codes that the control adds, so a chain shows which link came from
    // the action.
    const std::uint32_t kFailureCode = 0x4711;

    // Supplies the description that the control puts into its context error: the tests find 0x0E
    // again as the line tag and the text as the message.
    class Owner : public Async::BaseJob
    {
    public:
        Async::EntityDescription Describe() const override { return Async::EntityDescription(0x0E, u"owner job"); }
        void Cancel() override {}
    };


    Common::Error Failure() { return Common::Error(5, kFailureCode, "failure"); }

    // At namespace scope because the observer is a plain function that receives two states and no
    // context. It has no lock, so tests using the fixture drive their controls on the test thread.
    // Repeated transitions are stored once.
    std::set<std::pair<std::uint32_t, std::uint32_t>> g_attempted;

    void RecordTransition(std::uint32_t from, std::uint32_t to) { g_attempted.insert(std::make_pair(from, to)); }

    // Every test records the transitions its controls attempt; all of them
    // must be in the allowed set.
    class JobControlTest : public testing::Test
    {
    protected:
        // Clears what an earlier test recorded before the observer starts to add to the set.
        void SetUp() override
        {
            g_attempted.clear();
            Async::Detail::SetJobControlTransitionObserver(RecordTransition);
        }

        // Removes the observer first, so nothing can be added during the loop. The fixture's
        // members are destroyed after TearDown, so the control's destructor goes unobserved. The
        // check covers local controls in the tests as well, since the observer is not tied to one
        // control.
        void TearDown() override
        {
            Async::Detail::SetJobControlTransitionObserver(nullptr);
            for (const auto& transition : g_attempted)
            {
                EXPECT_TRUE(Async::Detail::IsJobControlTransitionAllowed(transition.first, transition.second))
                    << transition.first << " -> " << transition.second;
            }
        }

        // Members are destroyed in reverse order, so the control goes before the client and the
        // owner it was given.
        Owner owner;
        RecordingHandler client;
        Async::JobControl control;
    };

    // A plain TEST without the fixture: it reads the table and runs no control.
    TEST(JobControlTransitions, SetHoldsExactlyTheTable)
    {
        typedef Async::JobControl C;
        // The expected pairs, from first and to second: 26 of the 121 possible ones. Idle is
        // entered from Finishing alone, and no state leads to itself. The two Cancelling states
        // cannot go straight to Finishing; a completion arriving there is first noted in the
        // matching CompletedWhile state.
        const std::set<std::pair<std::uint32_t, std::uint32_t>> table = {{C::Idle, C::Running},
            {C::Idle, C::CompletedDuringStart}, {C::Idle, C::CancelPending}, {C::Idle, C::Finishing},
            {C::Running, C::CancellingRunningJob}, {C::Running, C::Finishing},
            {C::CompletedDuringStart, C::CompletedDuringStartCancelPending}, {C::CompletedDuringStart, C::Finishing},
            {C::CancelPending, C::CancelDelivered}, {C::CancelPending, C::CompletedDuringStartCancelPending},
            {C::CancelPending, C::CancellingAfterStart}, {C::CancelPending, C::Finishing},
            {C::CancelDelivered, C::CancelPending}, {C::CancelDelivered, C::Finishing},
            {C::CompletedDuringStartCancelPending, C::CancelPending},
            {C::CompletedDuringStartCancelPending, C::Finishing}, {C::CancellingAfterStart, C::CancelDelivered},
            {C::CancellingAfterStart, C::CompletedWhileCancellingAfterStart},
            {C::CompletedWhileCancellingAfterStart, C::CancelPending},
            {C::CompletedWhileCancellingAfterStart, C::Finishing}, {C::CancellingRunningJob, C::CancelDelivered},
            {C::CancellingRunningJob, C::CompletedWhileCancellingRunningJob},
            {C::CompletedWhileCancellingRunningJob, C::CancelPending},
            {C::CompletedWhileCancellingRunningJob, C::Finishing}, {C::Finishing, C::Idle},
            {C::Finishing, C::CancelPending}};
        // Pins the numeric values, because the table is indexed by them and the other tests
        // compare GetState with bare numbers: 0 is Idle, 1 Running, 3 CancelPending, 4
        // CancelDelivered.
        const C::State byValue[] = {C::Idle, C::Running, C::CompletedDuringStart, C::CancelPending, C::CancelDelivered,
            C::CompletedDuringStartCancelPending, C::CancellingAfterStart, C::CompletedWhileCancellingAfterStart,
            C::CancellingRunningJob, C::CompletedWhileCancellingRunningJob, C::Finishing};
        for (std::uint32_t value = 0; value < 11; ++value)
            EXPECT_EQ(static_cast<std::uint32_t>(byValue[value]), value);
        const std::uint8_t* bits = Async::Detail::GetJobControlTransitions();
        for (std::uint32_t from = 0; from < 11; ++from)
        {
            for (std::uint32_t to = 0; to < 11; ++to)
            {
                // Rows go by target state. Idle to Running is 1 * 11 + 0 = 11, so byte 1, bit 3,
                // and must be set. The reverse is 0 * 11 + 1 = 1, so byte 0, bit 1, and must be
                // clear. Swapping the factors would test the reversed pair.
                const std::uint32_t bit = to * 11 + from;
                const bool set = (bits[bit / 8] >> (bit % 8)) & 1;
                EXPECT_EQ(set, table.count(std::make_pair(from, to)) == 1) << from << " -> " << to;
            }
        }
        // 11 by 11 states use bits 0 to 120. The last byte, number 15, has seven bits left over,
        // and they must stay clear.
        for (std::uint32_t bit = 121; bit < 128; ++bit)
            EXPECT_FALSE((bits[bit / 8] >> (bit % 8)) & 1);
    }

    TEST_F(JobControlTest, SynchronousCompletionReachesTheClientAfterTheStartReturned)
    {
        bool insideStart = false;
        bool completedInsideStart = false;
        // A local struct cannot use the test's local variables directly, so it gets pointers to
        // them.
        struct Client : Async::ActionHandler
        {
            const bool* insideStart;
            bool* completedInsideStart;
            RecordingHandler* record;
            void Complete(const Common::Error& result) override
            {
                *completedInsideStart = *insideStart;
                record->Complete(result);
            }
        } observing;
        observing.insideStart = &insideStart;
        observing.completedInsideStart = &completedInsideStart;
        observing.record = &client;
        // Completes while the start is still on the stack. The flag is lowered just before
        // returning, so a client called from within handler.Complete would see it raised.
        FunctionAction action([&](Async::ActionHandler& handler) {
            insideStart = true;
            handler.Complete(Common::Error());
            insideStart = false;
            return boost::shared_ptr<Async::Job>();
        });
        control.Perform(action, observing, &owner);
        EXPECT_EQ(client.GetCount(), 1);
        EXPECT_FALSE(completedInsideStart);
        // The delivery comes from Perform itself, on the caller's thread, once the action has
        // returned.
        EXPECT_EQ(client.GetThread(), std::this_thread::get_id());
        EXPECT_TRUE(client.GetResult().IsEmpty());
        EXPECT_EQ(control.GetState(), 0U);
    }

    TEST_F(JobControlTest, AsynchronousCompletionIsDeliveredOnceAndTheControlIsReused)
    {
        ManualAction action;
        control.Perform(action, client, &owner);
        EXPECT_FALSE(client.IsCompleted());
        // Running: the start has returned and the result is still to come.
        EXPECT_EQ(control.GetState(), 1U);
        action.Complete();
        EXPECT_EQ(client.GetCount(), 1);
        EXPECT_EQ(control.GetState(), 0U);

        // The same control takes a second run with another client, which shows that the first run
        // left nothing behind.
        RecordingHandler second;
        SyncAction again(Failure());
        control.Perform(again, second, nullptr);
        EXPECT_THAT(second.GetResult(), TestSupport::ChainIs(std::vector<std::uint32_t>{kFailureCode}));
    }

    TEST_F(JobControlTest, OwnerContextOnlyForFailuresBeforeTheStartReturned)
    {
        // Completes inside the start, so the failure is wrapped: 0xF90004 with the owner's tag and
        // text on top, the action's own code beneath.
        SyncAction sync(Failure());
        control.Perform(sync, client, &owner);
        const Common::Error early = client.GetResult();
        EXPECT_THAT(early, TestSupport::ChainIs((std::vector<std::uint32_t>{0xF90004, kFailureCode})));
        EXPECT_EQ(early.GetLineTag(), 0x0EU);
        EXPECT_TRUE(early.GetMessage() == u"owner job");
        EXPECT_EQ(early.GetNumberParameter("TraceLevel"), 1U);

        RecordingHandler late;
        ManualAction manual;
        control.Perform(manual, late, &owner);
        // The same failure and the same owner, but after Perform has returned: the client gets it
        // bare.
        manual.Complete(Failure());
        EXPECT_THAT(late.GetResult(), TestSupport::ChainIs(std::vector<std::uint32_t>{kFailureCode}));

        RecordingHandler noOwner;
        SyncAction again(Failure());
        // A null owner is allowed and means no context, even for a failure inside the start.
        control.Perform(again, noOwner, nullptr);
        EXPECT_THAT(noOwner.GetResult(), TestSupport::ChainIs(std::vector<std::uint32_t>{kFailureCode}));
    }

    TEST_F(JobControlTest, ALaterCompletionBeforeTheDeliveryReplacesTheResult)
    {
        // Both completions fall inside the start, before anything is delivered. The allowed set
        // has no step from CompletedDuringStart to itself, so the second call has to swap the
        // stored result without changing state. The client hears 0xA2, once.
        FunctionAction twice([](Async::ActionHandler& handler) {
            handler.Complete(Common::Error(1, 0xA1, "first"));
            handler.Complete(Common::Error(1, 0xA2, "second"));
            return boost::shared_ptr<Async::Job>();
        });
        control.Perform(twice, client, nullptr);
        EXPECT_EQ(client.GetCount(), 1);
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(0xA2U));
    }

    TEST_F(JobControlTest, CancelBeforePerformSkipsTheAction)
    {
        // Nothing runs yet, so the cancel is remembered as state 3, and the next Perform uses it
        // up.
        control.Cancel();
        EXPECT_EQ(control.GetState(), 3U);
        ManualAction action;
        control.Perform(action, client, &owner);
        EXPECT_EQ(action.GetExecuteCount(), 0);
        const Common::Error result = client.GetResult();
        // An owner is passed, yet the cancelled result carries no 0xF90004 context: the action was
        // never started.
        EXPECT_THAT(result, TestSupport::ChainIs(std::vector<std::uint32_t>{0xF90002}));
        EXPECT_EQ(result.GetLineTag(), 0x01CE6880AFC17CEBULL);
        EXPECT_THAT(result, TestSupport::CatalogueMessageIs(u"ASYNC: The operation has been cancelled."));
        EXPECT_EQ(control.GetState(), 0U);
    }

    TEST_F(JobControlTest, HonouredCancelWhileRunningDeliversTheJobsResultWithContext)
    {
        // Honours a cancel, meaning that the job completes with the cancelled error from inside
        // its Cancel.
        ManualAction action(true);
        control.Perform(action, client, &owner);
        control.Cancel();
        EXPECT_EQ(action.GetCancelCount(), 1);
        const Common::Error result = client.GetResult();
        // The start returned long ago, but a failure that arrives while the control is cancelling
        // the job still gets the owner's context.
        EXPECT_THAT(result, TestSupport::ChainIs((std::vector<std::uint32_t>{0xF90004, 0xF90002})));
        EXPECT_EQ(control.GetState(), 0U);

        // The honoured cancel is used up by the run it stopped, so the next action does start.
        RecordingHandler next;
        SyncAction sync;
        control.Perform(sync, next, &owner);
        EXPECT_EQ(sync.GetExecuteCount(), 1);
        EXPECT_TRUE(next.GetResult().IsEmpty());
    }

    TEST_F(JobControlTest, UnhonouredCancelStaysPendingForTheNextStart)
    {
        // This double ignores a cancel: the run goes on and later succeeds as if nobody had asked.
        ManualAction action;
        control.Perform(action, client, &owner);
        control.Cancel();
        EXPECT_FALSE(client.IsCompleted());
        action.Complete();
        EXPECT_TRUE(client.GetResult().IsEmpty());
        // The success is delivered unchanged, but the cancel had no effect on this run and is kept
        // as state 3. The next Perform then skips its action and reports 0xF90002.
        EXPECT_EQ(control.GetState(), 3U);

        RecordingHandler next;
        SyncAction sync;
        control.Perform(sync, next, &owner);
        EXPECT_EQ(sync.GetExecuteCount(), 0);
        EXPECT_THAT(next.GetResult(), TestSupport::ChainIs(0xF90002U));
    }

    TEST_F(JobControlTest, CancelAfterADeliveryAppliesToTheNextStart)
    {
        SyncAction sync;
        control.Perform(sync, client, nullptr);
        // The first run is over and the control idle, so this cancel behaves like one made before
        // the first Perform.
        control.Cancel();
        RecordingHandler next;
        SyncAction skipped;
        control.Perform(skipped, next, nullptr);
        EXPECT_EQ(skipped.GetExecuteCount(), 0);
        EXPECT_THAT(next.GetResult(), TestSupport::ChainIs(0xF90002U));
    }

    TEST_F(JobControlTest, CancelDuringTheStartReachesTheReturnedJob)
    {
        struct Case
        {
            bool returnJob;
            bool honour;
            std::uint32_t stateAfterStart;
        };
        // A returned job that honours the cancel ends the run, state 0. One that ignores it leaves
        // state 4. With no job there is nothing to call, and the state is 4 all the same.
        const Case cases[] = {{true, true, 0}, {true, false, 4}, {false, false, 4}};
        for (const Case& c : cases)
        {
            // A new control per case, as an ignored cancel stays pending and would make the next
            // case skip its action.
            Async::JobControl local;
            RecordingHandler handler;
            ManualAction inner(c.honour, c.returnJob);
            FunctionAction action([&](Async::ActionHandler& h) {
                boost::shared_ptr<Async::Job> job = inner.Execute(h);
                // At this point the control has not yet received the job, so it can only note the
                // cancel and pass it on after the action returns.
                local.Cancel();
                return job;
            });
            local.Perform(action, handler, &owner);
            EXPECT_EQ(local.GetState(), c.stateAfterStart);
            if (c.honour)
            {
                EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs((std::vector<std::uint32_t>{0xF90004, 0xF90002})));
                continue;
            }
            EXPECT_EQ(inner.GetCancelCount(), c.returnJob ? 1 : 0);
            EXPECT_FALSE(handler.IsCompleted());
            inner.Complete();
            EXPECT_TRUE(handler.GetResult().IsEmpty());
            // The completion ends the run with a success, and the ignored cancel moves on to the
            // next start.
            EXPECT_EQ(local.GetState(), 3U);
        }
    }

    TEST_F(JobControlTest, CancelAndCompletionDuringTheStartLeaveTheCancelPending)
    {
        // The completion comes first and the cancel second, both inside the start. The cancel is
        // too late for this run, so the success stands, and it waits in state 3 for the next one.
        FunctionAction action([&](Async::ActionHandler& handler) {
            handler.Complete(Common::Error());
            control.Cancel();
            return boost::shared_ptr<Async::Job>();
        });
        control.Perform(action, client, nullptr);
        EXPECT_TRUE(client.GetResult().IsEmpty());
        EXPECT_EQ(control.GetState(), 3U);
    }

    TEST_F(JobControlTest, ThrowingStartsReachTheClientAsTracedErrors)
    {
        struct Case
        {
            ThrowKind kind;
            std::uint32_t code;
            std::uint64_t tag;
            const char16_t* message;
            std::vector<std::uint32_t> chain;
        };
        // A thrown Common::Error is kept as the cause beneath 0xF90006. The other two have no
        // Common::Error to keep, so their chains have one link; the standard exception's text goes
        // into the message instead. The owner's 0xF90004 context appears in none of them.
        const Case cases[] = {
            {ThrowKind::Error, 0xF90006, 0x01CE6880AFC17C82ULL,
                u"ASYNC: Exception has occurred during operation 'Выполнить'.",
                {0xF90006, TestSupport::ThrowingAction::kThrownCode}},
            {ThrowKind::StdException, 0xF90007, 0x01CE6880AFC17C87ULL,
                u"ASYNC: STD exception 'x' has occurred during operation 'Выполнить'.", {0xF90007}},
            {ThrowKind::Unknown, 0xF90008, 0x01CE6880AFC17C8CULL,
                u"ASYNC: Unknown exception has occurred during operation 'Выполнить'.", {0xF90008}},
        };
        for (const Case& c : cases)
        {
            TestSupport::TraceCapture traces(true);
            Async::JobControl local;
            RecordingHandler handler;
            // The text "x" shows up in the standard exception's message alone.
            TestSupport::ThrowingAction action(c.kind, "x");
            local.Perform(action, handler, &owner);
            const Common::Error result = handler.GetResult();
            EXPECT_THAT(result, TestSupport::ChainIs(c.chain));
            EXPECT_EQ(result.GetLineTag(), c.tag);
            EXPECT_EQ(result.GetNumberParameter("TraceLevel"), 1U);
            EXPECT_THAT(result, TestSupport::CatalogueMessageIs(c.message));
            // The failed start counts as a finished run, so the control is free again.
            EXPECT_EQ(local.GetState(), 0U);
            const auto captured = traces.Take();
            // The failure goes both to the client and, once, to the trace. The assert also guards
            // the access to captured[0].
            ASSERT_EQ(captured.size(), 1U);
            EXPECT_EQ(captured[0].level, 4);
            EXPECT_EQ(captured[0].error.GetCode(), c.code);
        }
    }

    // A start that handed its handler on and then threw: the client has the
    // start's failure, and the completion that comes later belongs to no run.
    TEST_F(JobControlTest, ALateCompletionOfAStartThatThrewReachesNoLaterRun)
    {
        // The moment at which the stale completion arrives, relative to the run that follows the
        // failed one.
        enum class Late
        {
            BeforeTheNextStart,
            DuringTheNextStart,
            WhileTheNextRuns,
            AfterACancel
        };
        for (const Late late :
            {Late::BeforeTheNextStart, Late::DuringTheNextStart, Late::WhileTheNextRuns, Late::AfterACancel})
        {
            SCOPED_TRACE(static_cast<int>(late));
            TestSupport::TraceCapture traces(true);
            Async::JobControl local;
            Async::ActionHandler* kept = nullptr;
            // The return type is spelled out because the body only throws and gives the compiler
            // nothing to deduce it from.
            FunctionAction throwing([&](Async::ActionHandler& handler) -> boost::shared_ptr<Async::Job> {
                kept = &handler;
                throw std::runtime_error("after handing the handler on");
            });
            RecordingHandler first;
            local.Perform(throwing, first, &owner);
            EXPECT_THAT(first.GetResult(), TestSupport::ChainIs(0xF90007U));
            EXPECT_EQ(local.GetState(), 0U);

            const Common::Error lateResult(5, 0x0BAD, "late");
            // The control is idle, and the stale result must not be stored as the outcome of a run
            // that has not begun.
            if (late == Late::BeforeTheNextStart)
            {
                kept->Complete(lateResult);
                EXPECT_EQ(local.GetState(), 0U);
            }
            // The stale completion must not use up the pending cancel either. State 3 has to
            // survive it, and the skipped action proves that the cancel still takes effect. That
            // Perform clears it, so the common part below starts from idle.
            if (late == Late::AfterACancel)
            {
                local.Cancel();
                kept->Complete(lateResult);
                EXPECT_EQ(local.GetState(), 3U);
                RecordingHandler skipped;
                SyncAction notStarted;
                local.Perform(notStarted, skipped, nullptr);
                EXPECT_EQ(notStarted.GetExecuteCount(), 0);
                EXPECT_THAT(skipped.GetResult(), TestSupport::ChainIs(0xF90002U));
            }
            ManualAction next;
            FunctionAction nextStart([&](Async::ActionHandler& handler) {
                // The real action is started first, so the stale completion arrives with a live
                // run to be mistaken for.
                const boost::shared_ptr<Async::Job> job = next.Execute(handler);
                if (late == Late::DuringTheNextStart)
                    kept->Complete(lateResult);
                return job;
            });
            RecordingHandler second;
            local.Perform(nextStart, second, &owner);
            if (late == Late::WhileTheNextRuns)
                kept->Complete(lateResult);
            // In all four cases the second run must still be waiting here: a stale result taken
            // for its own would have completed it with 0x0BAD.
            EXPECT_FALSE(second.IsCompleted());
            EXPECT_EQ(local.GetState(), 1U);
            next.Complete(Failure());
            // The second client gets its own run's failure, without owner context as the start had
            // returned, and the first client is not called again.
            EXPECT_THAT(second.GetResult(), TestSupport::ChainIs(std::vector<std::uint32_t>{kFailureCode}));
            EXPECT_EQ(first.GetCount(), 1);
            EXPECT_EQ(local.GetState(), 0U);
        }
    }

    TEST_F(JobControlTest, AThrowingClientIsTracedAndTheControlStaysUsable)
    {
        struct ThrowingClient : Async::ActionHandler
        {
            ThrowKind kind;
            void Complete(const Common::Error&) override { TestSupport::Throw(kind, "client"); }
        };
        // Each kind of exception is traced under a tag of its own, which tells the three handling
        // paths apart.
        const std::pair<ThrowKind, std::uint64_t> cases[] = {{ThrowKind::Error, 0x01CE6880AFC17C95ULL},
            {ThrowKind::StdException, 0x01CE6880AFC17C9AULL}, {ThrowKind::Unknown, 0x01CE6880AFC17C9FULL}};
        for (const auto& c : cases)
        {
            TestSupport::TraceCapture traces(true);
            ThrowingClient throwing;
            throwing.kind = c.first;
            SyncAction sync;
            // The exception must not leave Perform. The client has already been called, so the
            // trace is the one place left to report it.
            control.Perform(sync, throwing, nullptr);
            const auto captured = traces.Take();
            ASSERT_EQ(captured.size(), 1U);
            EXPECT_EQ(captured[0].level, 4);
            EXPECT_EQ(captured[0].error.GetLineTag(), c.second);
            if (c.first == ThrowKind::StdException)
            {
                EXPECT_THAT(captured[0].error,
                    TestSupport::CatalogueMessageIs(
                        u"ASYNC: STD exception 'client' has occurred during operation 'Завершить запуск'."));
            }
            // The fixture's control is used for all three cases, so a state left over from one
            // would spoil the next.
            EXPECT_EQ(control.GetState(), 0U);
        }
        SyncAction sync;
        control.Perform(sync, client, nullptr);
        EXPECT_EQ(client.GetCount(), 1);
    }

    TEST_F(JobControlTest, TheClientMayPerformAgainFromItsCompletion)
    {
        ManualAction second;
        // Starts the second action from within the delivery of the first result, on the same
        // control. The counter keeps a further completion from starting it again.
        struct Chaining : Async::ActionHandler
        {
            Async::JobControl* control;
            Async::Action* next;
            RecordingHandler* final;
            int calls = 0;
            void Complete(const Common::Error&) override
            {
                if (++calls == 1)
                    control->Perform(*next, *final, nullptr);
            }
        } chaining;
        chaining.control = &control;
        chaining.next = &second;
        chaining.final = &client;
        SyncAction first;
        control.Perform(first, chaining, nullptr);
        EXPECT_EQ(second.GetExecuteCount(), 1);
        // The nested Perform set Running before the outer one returned. The outer call must not
        // put the control back to idle on its way out, or the second run's completion would be
        // lost.
        EXPECT_EQ(control.GetState(), 1U);
        second.Complete();
        EXPECT_EQ(client.GetCount(), 1);
    }

    TEST_F(JobControlTest, TheClientMayDestroyTheControlFromItsCompletion)
    {
        // Deletes the control from inside the call that the control itself is making, so the
        // control may not touch its members once the client has been called.
        struct Destroying : Async::ActionHandler
        {
            Async::JobControl* control;
            int calls = 0;
            void Complete(const Common::Error&) override
            {
                ++calls;
                delete control;
            }
        };
        // The deletion happens inside Perform for the synchronous action and inside
        // manual.Complete for the other, so both delivery paths are covered.
        for (const bool synchronous : {true, false})
        {
            Destroying destroying;
            destroying.control = new Async::JobControl;
            ManualAction manual;
            // Returns a job as well, so Perform has one in hand when its control is already gone.
            SyncAction sync(Common::Error(), true);
            // The cast gives both branches the common base type; the two action classes have no
            // direct conversion to each other.
            Async::Action& action = synchronous ? static_cast<Async::Action&>(sync) : manual;
            destroying.control->Perform(action, destroying, &owner);
            if (!synchronous)
                manual.Complete(Failure());
            // The counter lives in the client on the stack, so it can still be read after the
            // control is deleted.
            EXPECT_EQ(destroying.calls, 1);
        }
    }
}
