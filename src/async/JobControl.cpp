#include "async/JobControl.h"

#include "async/Errors.h"
#include "common/MessageCatalogue.h"
#include "common/Trace.h"

#include <sched.h>

#include <array>
#include <cstdlib>

namespace Async
{
    namespace
    {
        enum State : std::uint32_t
        {
            Idle = 0,
            Running = 1,
            CompletedDuringStart = 2,
            CancelPending = 3,
            CancelDelivered = 4,
            CompletedDuringStartCancelPending = 5,
            CancellingAfterStart = 6,
            CompletedWhileCancellingAfterStart = 7,
            CancellingRunningJob = 8,
            CompletedWhileCancellingRunningJob = 9,
            Finishing = 10
        };

        struct TransitionSet
        {
            std::array<std::uint8_t, 16> bits;

            constexpr TransitionSet() : bits()
            {
                const std::uint32_t allowed[][2] = {
                    {0, 1}, {0, 2}, {0, 3}, {0, 10}, {1, 8}, {1, 10}, {2, 5}, {2, 10}, {3, 4}, {3, 5}, {3, 6}, {3, 10},
                    {4, 3}, {4, 10}, {5, 3}, {5, 10}, {6, 4}, {6, 7}, {7, 3}, {7, 10}, {8, 4}, {8, 9}, {9, 3}, {9, 10},
                    {10, 0}, {10, 3}};
                for (const auto& transition : allowed)
                {
                    const std::uint32_t bit = transition[1] * Detail::kJobControlStates + transition[0];
                    bits[bit / 8] = static_cast<std::uint8_t>(bits[bit / 8] | (1u << (bit % 8)));
                }
            }
        };

        constexpr TransitionSet g_transitions;

        std::atomic<std::uint32_t> g_jobControlIds{0};
        std::atomic<Detail::JobControlTransitionObserver> g_observer{nullptr};

        const std::uint64_t kCancelledBeforeStartTag = 0x01CE6880AFC17CEBULL;
        const std::uint64_t kRejectedTransitionTag = 0x01CE6880AFC17CF4ULL;

        bool IsAllowed(const std::uint8_t* transitions, std::uint32_t from, std::uint32_t to)
        {
            if (from >= Detail::kJobControlStates || to >= Detail::kJobControlStates)
                return false;
            const std::uint32_t bit = to * Detail::kJobControlStates + from;
            return (transitions[bit / 8] >> (bit % 8)) & 1u;
        }

        // The state machine has been corrupted; going on could complete a
        // client twice or never.
        [[noreturn]] void RejectTransition()
        {
            Common::TraceError(Common::kTraceError, MakeLogicError(kRejectedTransitionTag));
            std::abort();
        }

        std::uint32_t WaitWhileFinishing(const std::atomic<std::uint32_t>& state)
        {
            sched_yield();
            return state.load();
        }
    }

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
        : m_state(Idle),
          m_transitions(g_transitions.bits.data()),
          m_id(g_jobControlIds.fetch_add(1, std::memory_order_relaxed) + 1),
          m_client(nullptr),
          m_owner(nullptr),
          m_result(LogicError())
    {
    }

    JobControl::~JobControl() {}

    bool JobControl::Move(std::uint32_t& from, std::uint32_t to)
    {
        if (!IsAllowed(m_transitions, from, to))
            RejectTransition();
        if (const Detail::JobControlTransitionObserver observer = g_observer.load(std::memory_order_relaxed))
            observer(from, to);
        return m_state.compare_exchange_strong(from, to);
    }

    bool JobControl::MoveAndFinish(std::uint32_t& state, std::uint32_t to, const Common::Error& result)
    {
        if (!Move(state, to))
            return false;
        Finish(result);
        return true;
    }

    std::uint32_t JobControl::FinalState() const
    {
        return ChainHolds(m_result, kCancelledCode) ? Finishing : CancelPending;
    }

    void JobControl::Finish(Common::Error result)
    {
        ActionHandler* const client = m_client;
        m_client = nullptr;
        m_result = LogicError();
        // Taken before the state leaves 10: from then on the owner may start
        // the next action, which stores its own job here.
        boost::shared_ptr<Job> job;
        job.swap(m_runningJob);
        std::uint32_t finishing = Finishing;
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
        job.reset();
    }

    void JobControl::Perform(Action& action, ActionHandler& client, DescriptiveEntity* owner)
    {
        m_client = &client;
        m_owner = owner;

        std::uint32_t state = m_state.load();
        while (state == CancelPending)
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
            job = action.Execute(*this);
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
            m_result = startError;
            for (;;)
            {
                switch (state)
                {
                case Idle:
                case CompletedDuringStart:
                case CancelPending:
                case CompletedDuringStartCancelPending:
                case CompletedWhileCancellingAfterStart:
                    if (MoveAndFinish(state, Finishing, m_result))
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
            switch (state)
            {
            case Idle:
                if (Move(state, Running))
                    return;
                break;
            case CompletedDuringStart:
                if (MoveAndFinish(state, Finishing, m_result))
                    return;
                break;
            case CancelPending:
                if (!job)
                {
                    if (Move(state, CancelDelivered))
                        return;
                }
                else if (Move(state, CancellingAfterStart))
                {
                    job->Cancel();
                    state = m_state.load();
                }
                break;
            case CompletedDuringStartCancelPending:
                if (MoveAndFinish(state, CancelPending, m_result))
                    return;
                break;
            case CancellingAfterStart:
                if (Move(state, CancelDelivered))
                    return;
                break;
            case CompletedWhileCancellingAfterStart:
                if (MoveAndFinish(state, FinalState(), m_result))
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

    void JobControl::Complete(const Common::Error& result)
    {
        Common::Error withContext = result;
        if (!result.Succeeded() && m_owner)
        {
            try
            {
                Common::Error head = CreateDescriptionError(m_owner->Describe());
                head.SetSubError(result);
                // A head that stayed the shared out-of-memory record could not
                // take the cause; the bare result says more.
                if (head.GetRecord()->subError == result.GetRecord())
                    withContext = head;
            }
            catch (...)
            {
            }
        }
        m_result = withContext;

        std::uint32_t state = m_state.load();
        for (;;)
        {
            switch (state)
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
                if (MoveAndFinish(state, FinalState(), m_result))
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

    void JobControl::Cancel()
    {
        std::uint32_t state = m_state.load();
        for (;;)
        {
            switch (state)
            {
            case Idle:
                if (Move(state, CancelPending))
                    return;
                break;
            case Running:
                if (Move(state, CancellingRunningJob))
                {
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
                if (MoveAndFinish(state, FinalState(), m_result))
                    return;
                break;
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

        void SetJobControlTransitionObserver(JobControlTransitionObserver observer)
        {
            g_observer.store(observer, std::memory_order_relaxed);
        }
    }
}
