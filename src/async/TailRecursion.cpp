#include "async/TailRecursion.h"

#include "common/ThreadLocalStorage.h"

#include <boost/bind/bind.hpp>

namespace Async
{
    TailRecursionController::TailRecursionController() : m_pending(1), m_owner(0) {}

    bool TailRecursionController::TakePending(bool hasProcessed)
    {
        const std::uint32_t self = Common::GetCurrentThreadId();
        Common::MutexLock lock(m_mutex);
        if (m_pending)
        {
            m_pending = 0;
            m_owner = self;
            return true;
        }
        // Another thread's loop may have taken the work over; its ownership
        // must survive this loop's end.
        if (hasProcessed && m_owner == self)
            m_owner = 0;
        return false;
    }

    bool TailRecursionController::IsPending()
    {
        Common::MutexLock lock(m_mutex);
        return m_pending != 0;
    }

    void TailRecursionController::ReleaseOwnership()
    {
        const std::uint32_t self = Common::GetCurrentThreadId();
        Common::MutexLock lock(m_mutex);
        if (m_owner == self)
            m_owner = 0;
    }

    bool TailRecursionController::Schedule() { return Schedule(GetKeepAlive()); }

    void TailRecursionController::Process()
    {
        boost::shared_ptr<void> keepAlive;
        bool hasProcessed = false;
        try
        {
            // Looked up once per loop; the detachment is still installed anew
            // for every step.
            SynchronizationCallbackStorage* storage = nullptr;
            while (TakePending(hasProcessed))
            {
                if (!hasProcessed)
                {
                    keepAlive = GetKeepAlive();
                    storage = &GetSynchronizationCallbackStorage();
                }
                {
                    ProcessingDetachment detachment(*this, *storage);
                    ProcessStep();
                }
                hasProcessed = true;
            }
        }
        catch (...)
        {
            // A loop that leaves by an exception must not stay the owner, or
            // later work for this object would only ever be marked.
            ReleaseOwnership();
            throw;
        }
    }

    std::auto_ptr<Work> TailRecursionController::ProcessingDetachment::CreateContinuation()
    {
        typedef decltype(boost::bind(&TailRecursionController::Process, &m_controller)) Call;
        return std::auto_ptr<Work>(new SilentWorkAdaptor<Call, boost::shared_ptr<void>>(
            boost::bind(&TailRecursionController::Process, &m_controller), m_controller.GetKeepAlive()));
    }
}
