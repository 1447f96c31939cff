#pragma once

#include "async/BarrierActions.h"
#include "common/Mutex.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>

namespace Async
{
    // The line tag of the record the running actions are cancelled with.
    const std::uint64_t kLazyBarrierCancelledTag = 0x9174396A01B27CD7ULL;

    // Starts actions at once and lets them run in parallel; one waiter gets a
    // job that completes when every action started so far has completed. The
    // first failure stops the barrier: later actions are not started and the
    // running ones are cancelled. Execute and Wait are for one thread at a
    // time.
    class LazyBarrier
    {
    public:
        class BarrierJob;

        LazyBarrier();
        // Without a Wait since the last Execute: cancels the running actions
        // and blocks until they have completed.
        ~LazyBarrier();
        LazyBarrier(const LazyBarrier&) = delete;
        LazyBarrier& operator=(const LazyBarrier&) = delete;

        // The barrier's state: success, or the first failure once no action
        // of the failed batch is running any more. A failed batch starts
        // nothing.
        Common::Error Execute(Action& action);
        // The same; the action object is destroyed on return.
        Common::Error Execute(std::auto_ptr<Action> action);
        // Hands the batch to the waiter, who gets the first failure; when
        // nothing is pending the waiter gets success at once, also after a
        // failure.
        boost::shared_ptr<Job> Wait(ActionHandler& handler);
        // Cancels the running actions first; the waiter gets success.
        boost::shared_ptr<Job> CancelAndWait(ActionHandler& handler);

    private:
        boost::shared_ptr<Job> Hand(ActionHandler& handler, bool cancel);

        boost::shared_ptr<BarrierJob> m_job;
    };

    class LazyBarrier::BarrierJob : public BaseJob, public boost::enable_shared_from_this<LazyBarrier::BarrierJob>
    {
    public:
        BarrierJob();

        EntityDescription Describe() const override;
        // Cancels the running actions.
        void Cancel() override;

        Common::Error Execute(Action& action);
        // The final handler of CancelAndWait is completed with success.
        boost::shared_ptr<Job> Wait(ActionHandler& handler, bool final);

    private:
        friend class Detail::BarrierActionHandler<BarrierJob>;
        typedef Detail::BarrierActions<BarrierJob> Actions;

        void OnActionCompleted(Actions::List::iterator position, std::uint32_t index, const Common::Error& result);

        // Guards the count, the running actions, the first error and the
        // two waiters.
        Common::Mutex m_mutex;
        std::uint32_t m_pending VQA_GUARDED_BY(m_mutex);
        Actions m_actions VQA_GUARDED_BY(m_mutex);
        Common::Error m_firstError VQA_GUARDED_BY(m_mutex);
        ActionHandler* m_waitHandler VQA_GUARDED_BY(m_mutex);
        ActionHandler* m_finalHandler VQA_GUARDED_BY(m_mutex);
    };
}
