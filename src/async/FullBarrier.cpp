/*
 * Runs actions in batches and tells one waiter when a whole batch has finished. FullBarrier starts
 * actions on the current BarrierJob; Wait detaches that job and leaves it with the waiter. Each
 * completion feeds the accumulator first and then lowers the pending count, and whoever finds the
 * count at 0 with a handler registered completes the waiter. Handlers and actions are called
 * outside the job's mutex, because they may come straight back into the job.
 */
#include "async/FullBarrier.h"

#include "async/Completion.h"
#include "async/Errors.h"
#include "common/MessageCatalogue.h"
#include "common/Trace.h"

namespace Async
{
    namespace
    {
        const std::uint64_t kFullBarrierJobTag = 0x368CB7423C1C08D9ULL;
        const std::uint64_t kFullBarrierCancelledTag = 0x368CB7423C1C08CEULL;

        void TraceFailure(std::int32_t level, const Common::Error& result)
        {
            // Looks through the whole error chain, so a cancellation wrapped in another error is
            // left out too.
            if (result.Succeeded() || ChainHolds(result, kCancelledCode))
                return;
            Common::TraceError(level, result);
        }
    }

    void BarrierErrorTracer::Accumulate(std::uint32_t, const Common::Error& result)
    {
        TraceFailure(Common::kTraceError, result);
    }

    void BarrierDebugTracer::Accumulate(std::uint32_t, const Common::Error& result)
    {
        TraceFailure(Common::kTraceDebug, result);
    }

    FullBarrier::FullBarrier(ResultAccumulator& accumulator) : m_accumulator(accumulator) { OpenBatch(); }

    FullBarrier::~FullBarrier() {}

    void FullBarrier::OpenBatch() { m_job.reset(new BarrierJob(m_accumulator)); }

    void FullBarrier::Execute(Action& action)
    {
        if (!m_job)
            OpenBatch();
        // The action may complete, and a waiter take the job, inside the call.
        const boost::shared_ptr<BarrierJob> job = m_job;
        job->Execute(action);
    }

    boost::shared_ptr<Job> FullBarrier::Wait(ActionHandler& handler)
    {
        boost::shared_ptr<BarrierJob> job;
        job.swap(m_job);
        // Empty when Wait follows another Wait with no Execute between them: there is nothing to
        // wait for.
        if (!job)
            return CompleteWithSuccess(handler);
        return job->Wait(handler);
    }

    FullBarrier::BarrierJob::BarrierJob(ResultAccumulator& accumulator)
        : m_pending(0), m_started(0), m_accumulator(&accumulator), m_waitHandler(nullptr)
    {
    }

    EntityDescription FullBarrier::BarrierJob::Describe() const
    {
        return MakeCatalogueDescription(kFullBarrierJobTag, Common::Msg::AsyncFullBarrierJob);
    }

    void FullBarrier::BarrierJob::Execute(Action& action)
    {
        Actions::Handler* handler;
        {
            Common::MutexLock lock(m_mutex);
            // The index is the start order within the batch: the first action gets 0, the second
            // 1.
            handler = &m_actions.Add(*this, m_started);
            ++m_started;
            // Counted before the action starts, since it may complete inside Perform and lower the
            // count at once.
            ++m_pending;
        }
        handler->Perform(action);
    }

    boost::shared_ptr<Job> FullBarrier::BarrierJob::Wait(ActionHandler& handler)
    {
        std::uint32_t pending;
        {
            Common::MutexLock lock(m_mutex);
            // Storing the handler and reading the count under one lock makes one side complete the
            // waiter: either this call sees 0, or the last action finds the handler.
            m_waitHandler = &handler;
            pending = m_pending;
        }
        if (pending == 0)
            handler.Complete(Common::Error());
        return shared_from_this();
    }

    void FullBarrier::BarrierJob::OnActionCompleted(
        Actions::List::iterator position, std::uint32_t index, const Common::Error& result)
    {
        // Removing the action or completing the waiter may drop the last other reference to this
        // job.
        const boost::shared_ptr<BarrierJob> self = shared_from_this();
        // Before the count goes down: once it reaches 0 the waiter may be
        // completed and release whatever keeps the accumulator alive.
        m_accumulator->Accumulate(index, result);

        ActionHandler* waiter = nullptr;
        Common::Error report;
        {
            Common::MutexLock lock(m_mutex);
            m_actions.Remove(position);
            if (--m_pending == 0)
            {
                waiter = m_waitHandler;
                // An action's own failure is not stored here; the error is handed out for writing
                // only in Cancel.
                report = m_firstError;
            }
        }
        if (waiter)
            waiter->Complete(report);
    }

    void FullBarrier::BarrierJob::Cancel()
    {
        boost::shared_ptr<Actions::List> taken;
        {
            Common::MutexLock lock(m_mutex);
            taken = m_actions.TakeRunning(m_firstError, kFullBarrierCancelledTag);
        }
        // Outside the lock, as a cancelled action may complete at once and enter
        // OnActionCompleted, which takes the mutex.
        Actions::Cancel(taken);
    }
}
