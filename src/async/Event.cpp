/*
 * Lets handlers wait until an event is set. A waiting sits in m_waiters under the mutex, and
 * whoever removes it there completes its handler, so Set and Cancel racing for one waiting
 * complete it once. Handlers are called after this code has released the mutex.
 */
#include "async/Event.h"

#include "async/Completion.h"
#include "async/Errors.h"

#include <algorithm>

namespace Async
{
    namespace
    {
        const std::uint64_t kEventDestroyedTag = 0xC4A34728EB33A056ULL;
    }

    Event::Event(bool set) : m_set(set) {}

    // Waiters still registered complete with a cancellation, inside the destructor.
    Event::~Event() { Set(MakeCancelledError(kEventDestroyedTag)); }

    boost::shared_ptr<Job> Event::Wait(ActionHandler& handler)
    {
        const boost::shared_ptr<Waiting> waiting = AddWaiting(handler);
        // Null means the event was already set; the handler completes here, after AddWaiting has
        // released the mutex.
        if (!waiting)
            return CompleteWithSuccess(handler);
        return waiting;
    }

    boost::shared_ptr<Event::Waiting> Event::AddWaiting(ActionHandler& handler)
    {
        Common::MutexLock lock(m_mutex);
        if (m_set)
            return boost::shared_ptr<Waiting>();
        const boost::shared_ptr<Waiting> waiting(new Waiting(*this, handler));
        m_waiters.push_back(waiting);
        return waiting;
    }

    void Event::Set() { Set(Common::Error()); }

    void Event::Set(const Common::Error& result)
    {
        std::vector<boost::shared_ptr<Waiting>> waiters;
        {
            Common::MutexLock lock(m_mutex);
            // A failure wakes the present waiters but leaves m_set as it was, so on an unset event
            // later waits still register.
            if (result.Succeeded())
                m_set = true;
            // Copied, not moved out: Fire completes only a waiting it can still remove from
            // m_waiters.
            waiters = m_waiters;
        }
        for (const boost::shared_ptr<Waiting>& waiting : waiters)
            waiting->Fire(result);
    }

    void Event::Reset()
    {
        Common::MutexLock lock(m_mutex);
        m_set = false;
    }

    bool Event::RemoveWaiting(const Waiting* waiting)
    {
        Common::MutexLock lock(m_mutex);
        const auto found = std::find_if(m_waiters.begin(), m_waiters.end(),
            [waiting](const boost::shared_ptr<Waiting>& registered) { return registered.get() == waiting; });
        if (found == m_waiters.end())
            return false;
        m_waiters.erase(found);
        return true;
    }

    void Event::Waiting::Fire(const Common::Error& result)
    {
        if (m_event->RemoveWaiting(this))
            m_handler->Complete(result);
    }

    void Event::Waiting::Cancel()
    {
        if (m_event->RemoveWaiting(this))
            m_handler->Complete(CancelledError());
    }
}
