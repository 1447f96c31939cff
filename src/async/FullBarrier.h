#pragma once

#include "async/BarrierActions.h"
#include "common/Mutex.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace Async
{
    // Receives the result of every action of a full barrier, from any thread.
    class ResultAccumulator : private Common::NonCopyable
    {
    public:
        virtual void Accumulate(std::uint32_t index, const Common::Error& result) = 0;
    };

    // Trace failures other than cancellations, at level 4.
    class BarrierErrorTracer : public ResultAccumulator
    {
    public:
        void Accumulate(std::uint32_t index, const Common::Error& result) override;
    };

    // The same at level 1.
    class BarrierDebugTracer : public ResultAccumulator
    {
    public:
        void Accumulate(std::uint32_t index, const Common::Error& result) override;
    };

    // Starts actions at once and lets them run independently; their results
    // go only to the accumulator. One waiter gets a job that completes, with
    // success or the cancellation error, once every action started on it has
    // completed. Execute and Wait are for one thread at a time.
    class FullBarrier
    {
    public:
        class BarrierJob;

        // The accumulator must outlive every barrier job of the barrier.
        explicit FullBarrier(ResultAccumulator& accumulator);
        // Neither waits nor cancels.
        ~FullBarrier();
        FullBarrier(const FullBarrier&) = delete;
        FullBarrier& operator=(const FullBarrier&) = delete;

        // The action may complete before Execute returns.
        void Execute(Action& action);
        // Hands the current batch to the waiter; the next Execute opens a new one.
        boost::shared_ptr<Job> Wait(ActionHandler& handler);

    private:
        void OpenBatch();

        ResultAccumulator& m_accumulator;
        boost::shared_ptr<BarrierJob> m_job;
    };

    class FullBarrier::BarrierJob : public BaseJob, public boost::enable_shared_from_this<FullBarrier::BarrierJob>
    {
    public:
        explicit BarrierJob(ResultAccumulator& accumulator);

        EntityDescription Describe() const override;
        // Cancels the running actions; the waiter then gets 0xF90002.
        void Cancel() override;

        void Execute(Action& action);
        boost::shared_ptr<Job> Wait(ActionHandler& handler);

    private:
        friend class Detail::BarrierActionHandler<BarrierJob>;
        typedef Detail::BarrierActions<BarrierJob> Actions;

        void OnActionCompleted(Actions::List::iterator position, std::uint32_t index, const Common::Error& result);

        // Guards the counts, the running actions, the first error and the
        // waiter.
        Common::Mutex m_mutex;
        std::uint32_t m_pending VQA_GUARDED_BY(m_mutex);
        std::uint32_t m_started VQA_GUARDED_BY(m_mutex);
        Actions m_actions VQA_GUARDED_BY(m_mutex);
        Common::Error m_firstError VQA_GUARDED_BY(m_mutex);
        ResultAccumulator* m_accumulator;
        ActionHandler* m_waitHandler VQA_GUARDED_BY(m_mutex);
    };
}
