#include "async/LazyBarrier.h"

#include "async/ActionAdaptor.h"
#include "async/Completion.h"
#include "async/Errors.h"
#include "async/WaitingHandler.h"
#include "common/MessageCatalogue.h"

namespace Async
{
    namespace
    {
        const std::uint64_t kLazyBarrierJobTag = 0x9174396A01B27CE2ULL;
        const std::uint64_t kNoActionTag = 0x9174396A01B27CF1ULL;

        struct CancelAndWaitCall
        {
            LazyBarrier& barrier;

            boost::shared_ptr<Job> operator()(ActionHandler& handler) { return barrier.CancelAndWait(handler); }
        };
    }

    LazyBarrier::LazyBarrier() {}

    LazyBarrier::~LazyBarrier()
    {
        if (!m_job)
            return;
        CancelAndWaitCall call{*this};
        ActionRefAdaptor<CancelAndWaitCall> action(call);
        WaitingHandler waiter;
        JobControl control;
        control.Perform(action, waiter, nullptr);
        waiter.Wait(0);
    }

    Common::Error LazyBarrier::Execute(Action& action)
    {
        if (!m_job)
            m_job.reset(new BarrierJob);
        // The action may complete, and a waiter take the job, inside the call.
        const boost::shared_ptr<BarrierJob> job = m_job;
        return job->Execute(action);
    }

    Common::Error LazyBarrier::Execute(std::auto_ptr<Action> action)
    {
        if (!action.get())
            return MakeLogicError(kNoActionTag);
        return Execute(*action);
    }

    boost::shared_ptr<Job> LazyBarrier::Wait(ActionHandler& handler) { return Hand(handler, false); }

    boost::shared_ptr<Job> LazyBarrier::CancelAndWait(ActionHandler& handler) { return Hand(handler, true); }

    boost::shared_ptr<Job> LazyBarrier::Hand(ActionHandler& handler, bool cancel)
    {
        boost::shared_ptr<BarrierJob> job;
        job.swap(m_job);
        if (!job)
            return CompleteWithSuccess(handler);
        if (cancel)
            job->Cancel();
        return job->Wait(handler, cancel);
    }

    LazyBarrier::BarrierJob::BarrierJob() : m_pending(0), m_waitHandler(nullptr), m_finalHandler(nullptr) {}

    EntityDescription LazyBarrier::BarrierJob::Describe() const
    {
        return MakeCatalogueDescription(kLazyBarrierJobTag, Common::Msg::AsyncLazyBarrierJob);
    }

    Common::Error LazyBarrier::BarrierJob::Execute(Action& action)
    {
        Common::MutexLock lock(m_mutex);
        if (!m_firstError.Succeeded())
            return m_actions.IsRunning() ? Common::Error() : m_firstError;
        Actions::Handler& handler = m_actions.Add(*this, 0);
        ++m_pending;
        lock.Unlock();
        handler.Perform(action);
        lock.Lock();
        return m_firstError;
    }

    boost::shared_ptr<Job> LazyBarrier::BarrierJob::Wait(ActionHandler& handler, bool final)
    {
        std::uint32_t pending;
        {
            Common::MutexLock lock(m_mutex);
            (final ? m_finalHandler : m_waitHandler) = &handler;
            pending = m_pending;
        }
        if (pending == 0)
            handler.Complete(Common::Error());
        return shared_from_this();
    }

    void LazyBarrier::BarrierJob::OnActionCompleted(
        Actions::List::iterator position, std::uint32_t, const Common::Error& result)
    {
        const boost::shared_ptr<BarrierJob> self = shared_from_this();
        bool firstFailure = false;
        ActionHandler* chosen = nullptr;
        Common::Error report;
        {
            Common::MutexLock lock(m_mutex);
            m_actions.Remove(position);
            if (!result.Succeeded() && m_firstError.Succeeded())
            {
                m_firstError = result;
                firstFailure = true;
            }
            if (--m_pending == 0)
            {
                if (m_finalHandler)
                {
                    chosen = m_finalHandler;
                }
                else
                {
                    chosen = m_waitHandler;
                    report = m_firstError;
                }
            }
        }
        if (chosen)
            chosen->Complete(report);
        else if (firstFailure)
            Cancel();
    }

    void LazyBarrier::BarrierJob::Cancel()
    {
        boost::shared_ptr<Actions::List> taken;
        {
            Common::MutexLock lock(m_mutex);
            taken = m_actions.TakeRunning(m_firstError, kLazyBarrierCancelledTag);
        }
        Actions::Cancel(taken);
    }
}
