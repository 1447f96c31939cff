/*
 * Runs one action for a client and lets other parties wait for its end. Start hands the action to
 * the job control with this job as handler; Complete then maps the result through ProcessResult
 * and passes it to the client. WaitCompletionJob uses that mapping step to release its waiter
 * before the client hears, while WaitCompletionHandler forwards the result first and opens its
 * gate to waiters afterwards.
 */
#include "async/OneStepJob.h"

#include "async/CompletionGuard.h"
#include "async/Completion.h"
#include "async/Errors.h"
#include "async/LifeCycle.h"
#include "common/MessageCatalogue.h"

#include <mutex>

namespace Async
{
    namespace
    {
        const Detail::ResultProcessingTags kProcessingTags = {
            0x5D07681B91311630ULL, 0x5D07681B91311636ULL, 0x5D07681B9131163CULL};
        const std::uint64_t kCompletionJobTag = 0x5D07681B9131162AULL;
        const std::uint64_t kWaiterCancelledTag = 0x5D07681B91311625ULL;
    }

    Common::Error OneStepJob::ProcessResult(const Common::Error& result)
    {
        // Success is judged by the code alone; OnSuccess may still turn it into an error.
        if (result.GetCode() == Common::GetEmptyError().GetCode())
            return OnSuccess();
        return result;
    }

    void OneStepJob::Complete(const Common::Error& result)
    {
        ActionHandler* const client = m_client;
        const Common::Error processed =
            Detail::GuardResultProcessing([&] { return ProcessResult(result); }, result, kProcessingTags);
        client->Complete(processed);
    }

    void OneStepJob::Start(Action& action, ActionHandler& client)
    {
        // Set before Perform, since the action may complete before that call returns and Complete
        // reads this pointer.
        m_client = &client;
        m_control.Perform(action, *this, this);
    }

    Common::Error WaitCompletionJob::ProcessResult(const Common::Error& result)
    {
        bool waiting;
        {
            // Wait tests the flag and registers under the same lock, so either it sees the
            // completion or the waiter is seen here; no waiter slips between the two.
            std::lock_guard<Common::Mutex> lock(m_mutex);
            m_completed = 1;
            waiting = m_waiter.load() != nullptr;
        }
        if (waiting)
        {
            // Cancel exchanges the same pointer, so whichever side comes second gets null and the
            // waiter is completed once.
            ActionHandler* const waiter = m_waiter.exchange(nullptr);
            if (waiter)
                waiter->Complete(Common::GetEmptyError());
        }
        return result;
    }

    boost::shared_ptr<Job> WaitCompletionJob::Wait(ActionHandler& handler)
    {
        bool registered = false;
        {
            std::lock_guard<Common::Mutex> lock(m_mutex);
            if (!m_completed)
            {
                m_waiter.exchange(&handler);
                registered = true;
            }
        }
        // Completed with the lock released, as the handler may call back into this job.
        if (!registered)
            return CompleteWithSuccess(handler);
        return boost::shared_ptr<Job>(new CompletionJob(*this));
    }

    EntityDescription WaitCompletionJob::CompletionJob::Describe() const
    {
        return MakeCatalogueDescription(kCompletionJobTag, Common::Msg::AsyncCompletionAwaitingJob);
    }

    void WaitCompletionJob::CompletionJob::Cancel()
    {
        ActionHandler* const waiter = m_job->m_waiter.exchange(nullptr);
        if (waiter)
            waiter->Complete(MakeCancelledError(kWaiterCancelledTag));
    }

    namespace
    {
        // What a waiter's job keeps: its flag slot, then the gate. The slot
        // goes first, so the shared capture is released before the gate.
        struct WaiterHold
        {
            boost::shared_ptr<std::auto_ptr<Gateway::Flag>> flag;
            boost::shared_ptr<WaitCompletionHandler::Logic> logic;
        };
    }

    WaitCompletionHandler::WaitCompletionHandler() : m_target(nullptr), m_logic(new Logic), m_weakLogic(m_logic) {}

    WaitCompletionHandler::WaitCompletionHandler(ActionHandler& target)
        : m_target(&target), m_logic(new Logic), m_weakLogic(m_logic)
    {
    }

    void WaitCompletionHandler::Complete(const Common::Error& result)
    {
        boost::shared_ptr<Logic> logic;
        // From here only the local handle keeps the logic alive. Once it is gone, m_weakLogic no
        // longer locks and a later Wait succeeds at once.
        logic.swap(m_logic);
        // The target may destroy this handler; only locals from here on.
        if (m_target)
            m_target->Complete(result);
        if (logic)
        {
            // Set before the gate opens, so a waiter released by the next line already finds
            // IsPending false.
            logic->passed.store(true);
            logic->hold.reset();
        }
    }

    bool WaitCompletionHandler::IsPending() const
    {
        const boost::shared_ptr<Logic> logic = m_weakLogic.lock();
        return logic && !logic->passed.load();
    }

    boost::shared_ptr<Job> WaitCompletionHandler::Wait(ActionHandler& handler)
    {
        WaiterHold hold;
        hold.logic = m_weakLogic.lock();
        if (!hold.logic)
            return CompleteWithSuccess(handler);
        // The slot is shared because copying an auto_ptr empties its source; copies of the hold
        // must all refer to the one slot given to the gate.
        hold.flag.reset(new std::auto_ptr<Gateway::Flag>());
        return Detail::MakeLifeCycleJob(hold.logic->gate.CaptureShared(*hold.flag, handler), hold);
    }
}
