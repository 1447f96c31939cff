#pragma once

#include "async/SynchronizationCallback.h"
#include "common/Mutex.h"
#include "common/ThreadLocalStorage.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace Async
{
    // Turns processing requested while the same thread already processes the
    // same object into another pass of the running loop, so that chains of
    // synchronous completions run in constant stack depth.
    class TailRecursionController : private Common::NonCopyable
    {
    public:
        TailRecursionController();

        // Keeps the processing object alive while a loop runs.
        virtual boost::shared_ptr<void> GetKeepAlive() = 0;
        virtual void ProcessStep() = 0;

        // True when this call ran the loop; false when it only marked work
        // for the loop that runs on this thread.
        bool Schedule();
        // Schedule with a keep-alive handle the caller has obtained, for a
        // processing object that need not ask itself through the interface.
        bool Schedule(const boost::shared_ptr<void>& keepAlive);
        // The processing loop; also the body of a forked continuation.
        void Process();

        class ProcessingDetachment;

    private:
        bool MarkPending();
        bool TakePending(bool hasProcessed);
        bool IsPending();
        void ReleaseOwnership();

        // Guards the pending count and the owning thread.
        Common::Mutex m_mutex;
        std::uint32_t m_pending VQA_GUARDED_BY(m_mutex);
        std::uint32_t m_owner VQA_GUARDED_BY(m_mutex);
    };

    // Inline: a step completed inside a running loop only marks.
    inline bool TailRecursionController::MarkPending()
    {
        Common::MutexLock lock(m_mutex);
        m_pending = 1;
        return m_owner != Common::GetCurrentThreadId();
    }

    inline bool TailRecursionController::Schedule(const boost::shared_ptr<void>&)
    {
        const bool run = MarkPending();
        if (run)
            Process();
        return run;
    }

    // While a loop processes, a thread that blocks forks the loop's pending
    // work to the host service.
    class TailRecursionController::ProcessingDetachment : public SynchronizationFork
    {
    public:
        ProcessingDetachment(TailRecursionController& controller, SynchronizationCallbackStorage& storage)
            : SynchronizationFork(storage), m_controller(controller)
        {
        }

        bool NeedsFork() override { return m_controller.IsPending(); }
        std::auto_ptr<Work> CreateContinuation() override;

    private:
        TailRecursionController& m_controller;
    };
}
