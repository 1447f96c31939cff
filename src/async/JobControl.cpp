/*
 * Runs one action at a time for a client and settles the races between start, completion and
 * cancel without a mutex. Perform, CompleteRun and Cancel each loop over the state in one atomic
 * word, and the thread whose compare-and-swap leaves a state does the work that goes with it. The
 * thread that moves the run to its end calls Finish, which frees the control and then completes
 * the client. Client, result and running job are plain fields, so the state word decides who may
 * touch them. A cancel that stopped nothing stays pending and meets the next Perform.
 */
#include "async/JobControl.h"

#include "async/Errors.h"
#include "common/MessageCatalogue.h"
#include "common/Trace.h"

#include <sched.h>

#include <array>
#include <cstdlib>
#include <new>

namespace Async
{
    namespace
    {
        struct Transition
        {
            JobControl::State from;
            JobControl::State to;
        };

        // Idle lasts through Execute as well, which is why it can lead to CompletedDuringStart and
        // CancelPending. The two Cancelling states mark a call of the job's Cancel in progress: a
        // completion then moves to the matching CompletedWhile state, and the thread that made the
        // call finishes the run.
        constexpr Transition kAllowed[] = {{JobControl::Idle, JobControl::Running},
            {JobControl::Idle, JobControl::CompletedDuringStart}, {JobControl::Idle, JobControl::CancelPending},
            {JobControl::Idle, JobControl::Finishing}, {JobControl::Running, JobControl::CancellingRunningJob},
            {JobControl::Running, JobControl::Finishing},
            {JobControl::CompletedDuringStart, JobControl::CompletedDuringStartCancelPending},
            {JobControl::CompletedDuringStart, JobControl::Finishing},
            {JobControl::CancelPending, JobControl::CancelDelivered},
            {JobControl::CancelPending, JobControl::CompletedDuringStartCancelPending},
            {JobControl::CancelPending, JobControl::CancellingAfterStart},
            {JobControl::CancelPending, JobControl::Finishing},
            {JobControl::CancelDelivered, JobControl::CancelPending},
            {JobControl::CancelDelivered, JobControl::Finishing},
            {JobControl::CompletedDuringStartCancelPending, JobControl::CancelPending},
            {JobControl::CompletedDuringStartCancelPending, JobControl::Finishing},
            {JobControl::CancellingAfterStart, JobControl::CancelDelivered},
            {JobControl::CancellingAfterStart, JobControl::CompletedWhileCancellingAfterStart},
            {JobControl::CompletedWhileCancellingAfterStart, JobControl::CancelPending},
            {JobControl::CompletedWhileCancellingAfterStart, JobControl::Finishing},
            {JobControl::CancellingRunningJob, JobControl::CancelDelivered},
            {JobControl::CancellingRunningJob, JobControl::CompletedWhileCancellingRunningJob},
            {JobControl::CompletedWhileCancellingRunningJob, JobControl::CancelPending},
            {JobControl::CompletedWhileCancellingRunningJob, JobControl::Finishing},
            {JobControl::Finishing, JobControl::Idle}, {JobControl::Finishing, JobControl::CancelPending}};

        // One bit for each pair of states, at to * kJobControlStates + from. With 11 states, a
        // move from 2 to 3 is bit 35, which is bit 3 of byte 4. The 16 bytes hold those 121 pairs;
        // 12 states would need 144 bits and a larger array.
        struct TransitionSet
        {
            std::array<std::uint8_t, 16> bits;

            constexpr TransitionSet() : bits()
            {
                for (const Transition& transition : kAllowed)
                {
                    const std::uint32_t bit = transition.to * Detail::kJobControlStates + transition.from;
                    bits[bit / 8] = static_cast<std::uint8_t>(bits[bit / 8] | (1U << (bit % 8)));
                }
            }
        };

        constexpr TransitionSet g_transitions;

        // The state word: the state in the low bits, the handler generation above.
        const std::uint32_t kStateBits = 4;
        const std::uint32_t kStateMask = (1U << kStateBits) - 1;
        // Generation 2 in state 10 is the word 0x2A. The generation has 28 bits: one that was not
        // masked would lose its high bits in MakeWord's shift and no longer equal what
        // GenerationOf returns.
        const std::uint32_t kGenerationMask = 0xFFFFFFFFU >> kStateBits;

        std::uint32_t StateOf(std::uint32_t word) { return word & kStateMask; }
        std::uint32_t GenerationOf(std::uint32_t word) { return word >> kStateBits; }
        std::uint32_t MakeWord(std::uint32_t generation, std::uint32_t state)
        {
            return generation << kStateBits | state;
        }

        std::atomic<std::uint32_t> g_jobControlIds{0};
        std::atomic<Detail::JobControlTransitionObserver> g_observer{nullptr};

        const std::uint64_t kCancelledBeforeStartTag = 0x01CE6880AFC17CEBULL;
        const std::uint64_t kRejectedTransitionTag = 0x01CE6880AFC17CF4ULL;

        bool IsAllowed(const std::uint8_t* transitions, std::uint32_t from, std::uint32_t to)
        {
            if (from >= Detail::kJobControlStates || to >= Detail::kJobControlStates)
                return false;
            const std::uint32_t bit = to * Detail::kJobControlStates + from;
            return (transitions[bit / 8] >> (bit % 8)) & 1U;
        }

        // The state machine has been corrupted; going on could complete a
        // client twice or never.
        [[noreturn]] void RejectTransition()
        {
            Common::TraceError(Common::kTraceError, MakeLogicError(kRejectedTransitionTag));
            std::abort();
        }

        // Yields once and reads the state again; it does not wait until Finishing is over. The
        // callers' loops come back here as long as it lasts.
        std::uint32_t WaitWhileFinishing(const std::atomic<std::uint32_t>& state)
        {
            sched_yield();
            return state.load();
        }
    }

    // Given to the actions after a start threw before its completion had
    // come: that action may still complete the handler it was given, and
    // must not complete a later action's run.
    class JobControl::RunHandler : public ActionHandler
    {
    public:
        RunHandler(JobControl& control, std::uint32_t generation, RunHandler* replaced)
            : run(generation), replaced(replaced), m_control(control)
        {
        }

        void Complete(const Common::Error& result) override { m_control.CompleteRun(run, result); }

        Run run;
        // Owned; kept for its late completion while the control lives.
        RunHandler* replaced;

    private:
        JobControl& m_control;
    };

    JobControl::Run::Run(std::uint32_t generation) : generation(generation), owner(nullptr), stored(false) {}

    const Common::Error& JobControl::StoredResult(const Run& run) { return run.stored ? run.result : LogicError(); }

    JobControl::PerformExceptionDescription::PerformExceptionDescription()
        : Detail::NamedOperationDescription(nullptr, Common::Msg::AsyncPerformOperation, 0x01CE6880AFC17C82ULL,
              0x01CE6880AFC17C87ULL, 0x01CE6880AFC17C8CULL, true)
    {
    }

    JobControl::FinishExceptionDescription::FinishExceptionDescription()
        : Detail::NamedOperationDescription(nullptr, Common::Msg::AsyncFinishOperation, 0x01CE6880AFC17C95ULL,
              0x01CE6880AFC17C9AULL, 0x01CE6880AFC17C9FULL, true)
    {
    }

    JobControl::JobControl()
        : m_state(MakeWord(0, Idle)),
          m_transitions(g_transitions.bits.data()),
          m_id(g_jobControlIds.fetch_add(1, std::memory_order_relaxed) + 1),
          m_client(nullptr),
          m_ownRun(0),
          m_handler(nullptr)
    {
    }

    // Frees the chain of handlers left by failed starts, newest first. An action that still has
    // one of them must not complete it from here on.
    JobControl::~JobControl()
    {
        while (RunHandler* const handler = m_handler)
        {
            m_handler = handler->replaced;
            delete handler;
        }
    }

    std::uint32_t JobControl::GetState() const { return StateOf(m_state.load()); }

    JobControl::Run& JobControl::CurrentRun() { return m_handler ? m_handler->run : m_ownRun; }

    ActionHandler& JobControl::CurrentHandler()
    {
        if (m_handler)
            return *m_handler;
        return *this;
    }

    // Inline: a synchronous step makes three of these.
    [[gnu::always_inline]] inline bool JobControl::Move(std::uint32_t& word, std::uint32_t to, std::uint32_t generation)
    {
        const std::uint32_t from = StateOf(word);
        if (!IsAllowed(m_transitions, from, to))
            RejectTransition();
        if (const Detail::JobControlTransitionObserver observer = g_observer.load(std::memory_order_relaxed))
            observer(from, to);
        // A failed swap loads the current word into the caller's, so its loop can switch again at
        // once. After a successful one the caller's copy is still the old word, and a caller that
        // goes on must load the state itself. The strong form matters: Finish tries its move once,
        // and a spurious failure would leave the control in Finishing.
        return m_state.compare_exchange_strong(word, MakeWord(generation, to));
    }

    [[gnu::always_inline]] inline bool JobControl::Move(std::uint32_t& word, std::uint32_t to)
    {
        return Move(word, to, GenerationOf(word));
    }

    [[gnu::always_inline]] inline bool JobControl::MoveAndFinish(
        std::uint32_t& word, std::uint32_t to, const Common::Error& result)
    {
        if (!Move(word, to))
            return false;
        Finish(result);
        return true;
    }

    // Ends a run whose start threw while its handler may still be completed. The move to Finishing
    // carries the next generation: from Idle in generation 0 the word becomes 0x1A, and a late
    // Complete for generation 0 no longer matches in CompleteRun. The new handler is allocated
    // before the move, while a failure can still be handled.
    bool JobControl::RetireAndFinish(std::uint32_t& word, const Common::Error& result)
    {
        RunHandler* const next =
            new (std::nothrow) RunHandler(*this, (GenerationOf(word) + 1) & kGenerationMask, m_handler);
        // Without memory the handler stays, and a late completion would be
        // taken for the next action's.
        if (!next)
            return MoveAndFinish(word, Finishing, result);
        if (!Move(word, Finishing, next->run.generation))
        {
            next->replaced = nullptr;
            delete next;
            return false;
        }
        // Needed before Finish, which takes the generation from CurrentRun: with the old one its
        // move to Idle would fail and the control would stay in Finishing.
        m_handler = next;
        Finish(result);
        return true;
    }

    // Chooses where a delivered cancel leaves the control. A chain with kCancelledCode shows that
    // the cancel took effect, so the run ends through Finishing. If the job succeeded all the
    // same, the cancel goes back to CancelPending, and the next Perform ends as cancelled without
    // executing its action.
    std::uint32_t JobControl::FinalState(const Run& run) const
    {
        return ChainHolds(StoredResult(run), kCancelledCode) ? Finishing : CancelPending;
    }

    // The result is taken by value because callers pass a reference to run.result, which is
    // cleared here before the client is called.
    [[gnu::always_inline]] inline void JobControl::Finish(Common::Error result)
    {
        ActionHandler* const client = m_client;
        m_client = nullptr;
        Run& run = CurrentRun();
        run.result = Common::Error();
        run.stored = false;
        // Taken before the state leaves 10: from then on the owner may start
        // the next action, which stores its own job here.
        boost::shared_ptr<Job> job;
        job.swap(m_runningJob);
        // This move succeeds if the state is still Finishing. It fails if the state is
        // CancelPending, through the caller's own move or a Cancel since then; the failure is
        // ignored so that the cancel stays for the next Perform.
        std::uint32_t finishing = MakeWord(run.generation, Finishing);
        Move(finishing, Idle);
        // Nothing of this control is touched from here on: the client may
        // start again or destroy it.
        try
        {
            client->Complete(result);
        }
        catch (...)
        {
            FinishExceptionDescription description;
            const Common::Error error = SafeOperationDescription::HandleCurrentException(description);
            if (!error.Succeeded())
                Common::TraceError(Common::kTraceError, error);
        }
        // Held until now because the completion may be running in the job's own code, and this may
        // be its last reference.
        job.reset();
    }

    // Starts the action; the client is completed in here, or later from CompleteRun or Cancel. The
    // next Perform must wait until the client's Complete has been called. Client and owner are
    // kept as bare pointers and have to outlive the run.
    void JobControl::Perform(Action& action, ActionHandler& client, DescriptiveEntity* owner)
    {
        Run& run = CurrentRun();
        m_client = &client;
        run.owner = owner;

        std::uint32_t state = m_state.load();
        while (StateOf(state) == CancelPending)
        {
            if (Move(state, Finishing))
            {
                Finish(MakeCancelledError(kCancelledBeforeStartTag));
                return;
            }
        }

        boost::shared_ptr<Job> job;
        bool startFailed = false;
        Common::Error startError;
        try
        {
            // The state has not left Idle yet, so a completion inside this call is only stored,
            // and the client is called after Execute has returned. A cancel during the call is
            // likewise noted and passed to the job below.
            job = action.Execute(CurrentHandler());
            // Nothing is held here between runs: an empty job needs no store.
            if (job)
                m_runningJob = job;
        }
        catch (...)
        {
            PerformExceptionDescription description;
            startError = SafeOperationDescription::HandleCurrentException(description);
            startFailed = true;
        }

        state = m_state.load();
        if (startFailed)
        {
            Common::TraceError(Common::kTraceError, startError);
            for (;;)
            {
                switch (StateOf(state))
                {
                    case Idle:
                    case CancelPending:
                        // No completion has come, yet one may still come.
                        if (RetireAndFinish(state, startError))
                            return;
                        break;
                    // The action completed its handler and then threw. The client gets the start's
                    // error, and Finish discards the stored result. No new generation is needed,
                    // as the handler's completion has already come.
                    case CompletedDuringStart:
                    case CompletedDuringStartCancelPending:
                    case CompletedWhileCancellingAfterStart:
                        if (MoveAndFinish(state, Finishing, startError))
                            return;
                        break;
                    case Finishing:
                        state = WaitWhileFinishing(m_state);
                        break;
                    default:
                        return;
                }
            }
        }

        for (;;)
        {
            switch (StateOf(state))
            {
                case Idle:
                    // Makes m_runningJob visible to other threads. From here on Cancel may copy it
                    // and CompleteRun may finish the run, even before this function returns, so
                    // nothing of the control is touched after the move.
                    if (Move(state, Running))
                        return;
                    break;
                case CompletedDuringStart:
                    if (MoveAndFinish(state, Finishing, StoredResult(run)))
                        return;
                    break;
                case CancelPending:
                    // With no job there is nothing to call. The cancel counts as delivered, and
                    // the completion still to come decides through FinalState whether it stays
                    // pending.
                    if (!job)
                    {
                        if (Move(state, CancelDelivered))
                            return;
                    }
                    else if (Move(state, CancellingAfterStart))
                    {
                        // A completion during this call, on whichever thread, moves to
                        // CompletedWhileCancellingAfterStart and leaves the finish to this loop.
                        // Without one, the loop goes on to CancelDelivered.
                        job->Cancel();
                        state = m_state.load();
                    }
                    break;
                // The cancel never reached the job, so this run ends with its own result and the
                // cancel is kept for the next Perform.
                case CompletedDuringStartCancelPending:
                    if (MoveAndFinish(state, CancelPending, StoredResult(run)))
                        return;
                    break;
                case CancellingAfterStart:
                    if (Move(state, CancelDelivered))
                        return;
                    break;
                case CompletedWhileCancellingAfterStart:
                    if (MoveAndFinish(state, FinalState(run), StoredResult(run)))
                        return;
                    break;
                case Finishing:
                    state = WaitWhileFinishing(m_state);
                    break;
                default:
                    return;
            }
        }
    }

    // Out of the completion's way: only failures take this path.
    [[gnu::noinline]] Common::Error JobControl::WithOwnerContext(
        const DescriptiveEntity& owner, const Common::Error& result)
    {
        try
        {
            Common::Error head = CreateDescriptionError(owner.Describe());
            head.SetSubError(result);
            // A head that stayed the shared out-of-memory record could not
            // take the cause; the bare result says more.
            if (head.GetRecord()->subError == result.GetRecord())
                return head;
        }
        catch (...)
        {
            // Only the context failed (the owner's description or its
            // record): the result itself still reaches the client.
        }
        return result;
    }

    [[gnu::always_inline]] inline void JobControl::CompleteRun(Run& run, const Common::Error& result)
    {
        // A retired handler: its action's start threw, and the client has
        // had that failure as the action's one result.
        std::uint32_t state = m_state.load();
        if (GenerationOf(state) != run.generation)
            return;

        // Only a record can fail; the empty handle needs no code read.
        if (!result.IsEmpty() && !result.Succeeded() && run.owner)
            run.result = WithOwnerContext(*run.owner, result);
        else
            run.result = result;
        // Result and flag are written before the state moves, because the thread that finds a
        // Completed state reads the run straight away.
        run.stored = true;

        state = m_state.load();
        for (;;)
        {
            // Checked again because Execute may have thrown on Perform's thread since the first
            // check, and RetireAndFinish may have given the client its result.
            if (GenerationOf(state) != run.generation)
                return;
            switch (StateOf(state))
            {
                case Idle:
                    if (Move(state, CompletedDuringStart))
                        return;
                    break;
                case Running:
                    if (MoveAndFinish(state, Finishing, result))
                        return;
                    break;
                case CancelPending:
                    if (Move(state, CompletedDuringStartCancelPending))
                        return;
                    break;
                case CancelDelivered:
                    if (MoveAndFinish(state, FinalState(run), StoredResult(run)))
                        return;
                    break;
                case CancellingAfterStart:
                    if (Move(state, CompletedWhileCancellingAfterStart))
                        return;
                    break;
                case CancellingRunningJob:
                    if (Move(state, CompletedWhileCancellingRunningJob))
                        return;
                    break;
                case Finishing:
                    state = WaitWhileFinishing(m_state);
                    break;
                default:
                    return;
            }
        }
    }

    void JobControl::Complete(const Common::Error& result) { CompleteRun(m_ownRun, result); }

    // Cancels the current run, or the next one if none is under way. Before Running the request is
    // only noted for Perform; in Running the job's Cancel is called from here. While a cancel is
    // already pending or delivered, another one changes nothing.
    void JobControl::Cancel()
    {
        std::uint32_t state = m_state.load();
        for (;;)
        {
            switch (StateOf(state))
            {
                case Idle:
                    if (Move(state, CancelPending))
                        return;
                    break;
                case Running:
                    if (Move(state, CancellingRunningJob))
                    {
                        // CancellingRunningJob keeps CompleteRun from calling Finish, which would
                        // empty m_runningJob during this copy. If the job completes inside its
                        // Cancel, the reloaded state is CompletedWhileCancellingRunningJob and
                        // this loop finishes the run; otherwise it moves to CancelDelivered and
                        // leaves the finish to CompleteRun.
                        const boost::shared_ptr<Job> job = m_runningJob;
                        if (job)
                            job->Cancel();
                        state = m_state.load();
                    }
                    break;
                case CompletedDuringStart:
                    if (Move(state, CompletedDuringStartCancelPending))
                        return;
                    break;
                case CancellingRunningJob:
                    if (Move(state, CancelDelivered))
                        return;
                    break;
                case CompletedWhileCancellingRunningJob:
                {
                    const Run& run = CurrentRun();
                    if (MoveAndFinish(state, FinalState(run), StoredResult(run)))
                        return;
                    break;
                }
                case Finishing:
                    if (Move(state, CancelPending))
                        return;
                    break;
                default:
                    return;
            }
        }
    }

    namespace Detail
    {
        const std::uint8_t* GetJobControlTransitions() { return g_transitions.bits.data(); }

        bool IsJobControlTransitionAllowed(std::uint32_t from, std::uint32_t to)
        {
            return IsAllowed(g_transitions.bits.data(), from, to);
        }

        // One observer serves all controls in the process and is called on the thread that tries
        // the move, before the swap, so it also sees moves that then fail. Null turns it off,
        // though a move already under way may still call the old one.
        void SetJobControlTransitionObserver(JobControlTransitionObserver observer)
        {
            g_observer.store(observer, std::memory_order_relaxed);
        }
    }
}
