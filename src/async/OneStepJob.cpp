#include "async/OneStepJob.h"

#include "async/CompletionGuard.h"
#include "async/Completion.h"
#include "async/Errors.h"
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
        m_client = &client;
        m_control.Perform(action, *this, this);
    }

    Common::Error WaitCompletionJob::ProcessResult(const Common::Error& result)
    {
        bool waiting;
        {
            std::lock_guard<Common::Mutex> lock(m_mutex);
            m_completed = 1;
            waiting = m_waiter.load() != nullptr;
        }
        if (waiting)
        {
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
}
