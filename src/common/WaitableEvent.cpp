/*
 * Builds an event from a mutex-guarded flag and a list of waiters, each with a condition variable
 * of its own. Wait takes the signal at once if it is there; otherwise it links a stack record and
 * blocks in Await. Set writes the event's address into a record's releasedBy to grant the release,
 * and the woken thread unlinks itself through Registration. The first writer of releasedBy wins,
 * which settles races between a release, a time-out and a cancellation.
 */
#include "common/WaitableEvent.h"

#include "common/Deadline.h"

#include <cerrno>

namespace Common
{
    namespace
    {
        const std::uint32_t kForever = 0xFFFFFFFF;
        const std::uintptr_t kTimedOut = ~static_cast<std::uintptr_t>(0);

        // Also releases the mutex that a cancelled condition wait took back.
        class PosixLock
        {
        public:
            explicit PosixLock(pthread_mutex_t& mutex) : m_mutex(mutex) { pthread_mutex_lock(&m_mutex); }
            ~PosixLock() { pthread_mutex_unlock(&m_mutex); }
            PosixLock(const PosixLock&) = delete;
            PosixLock& operator=(const PosixLock&) = delete;

        private:
            pthread_mutex_t& m_mutex;
        };
    }

    WaitableEvent::Waiter::Waiter() : mutex(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP), releasedBy(0)
    {
        pthread_cond_init(&condition, nullptr);
    }

    WaitableEvent::Waiter::~Waiter()
    {
        pthread_cond_destroy(&condition);
        pthread_mutex_destroy(&mutex);
    }

    std::uintptr_t WaitableEvent::Waiter::Await(std::uint32_t milliseconds)
    {
        PosixLock lock(mutex);
        // Set may run after Wait linked the record but before this lock is taken; the release is
        // then found here, not lost.
        if (releasedBy != 0)
            return releasedBy;
        if (milliseconds == kForever)
        {
            while (releasedBy == 0)
                pthread_cond_wait(&condition, &mutex);
            return releasedBy;
        }
        // An absolute time worked out once, so spurious wake-ups do not lengthen the wait.
        const timespec deadline = DeadlineAfterMilliseconds(milliseconds);
        while (releasedBy == 0 && pthread_cond_timedwait(&condition, &mutex, &deadline) != ETIMEDOUT)
        {
        }
        // Marked under the record's mutex, so a Set either released this
        // waiter before the time-out or passes over it.
        if (releasedBy == 0)
            releasedBy = kTimedOut;
        return releasedBy;
    }

    // Keeps a waiter linked into the event's list for exactly the time of
    // its wait. A waiting thread that is cancelled unwinds through here: it
    // must not stay linked with a dead stack frame, and a release that was
    // already granted to it goes on to the next waiter.
    class WaitableEvent::Registration
    {
    public:
        Registration(WaitableEvent& event, Waiter& waiter) : m_event(event), m_waiter(waiter), m_finished(false) {}
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

        void Finished() { m_finished = true; }

        ~Registration()
        {
            bool consumed = false;
            if (!m_finished)
            {
                // This lock is given up before the event's mutex is taken, which keeps to the
                // order that Set uses, event first and waiter second; holding it longer could
                // deadlock with a Set.
                PosixLock lock(m_waiter.mutex);
                // Claims the record, so that a later Set passes over this departing waiter.
                if (m_waiter.releasedBy == 0)
                    m_waiter.releasedBy = kTimedOut;
                consumed = m_waiter.releasedBy == reinterpret_cast<std::uintptr_t>(&m_event);
            }
            MutexLock lock(m_event.m_mutex);
            m_event.m_waiters->remove(&m_waiter);
            if (consumed && !m_event.m_manualReset)
                m_event.Set();
        }

    private:
        WaitableEvent& m_event;
        Waiter& m_waiter;
        bool m_finished;
    };

    WaitableEvent::WaitableEvent(bool manualReset, bool initiallySignalled)
        : m_waiters(nullptr), m_manualReset(manualReset), m_signalled(initiallySignalled)
    {
    }

    WaitableEvent::~WaitableEvent()
    {
        MutexLock lock(m_mutex);
        delete m_waiters;
        m_waiters = nullptr;
    }

    bool WaitableEvent::Wait(std::uint32_t milliseconds)
    {
        Waiter waiter;
        {
            MutexLock lock(m_mutex);
            if (m_signalled)
            {
                m_signalled = m_manualReset;
                return true;
            }
            if (milliseconds == 0)
                return false;
            if (m_waiters == nullptr)
                m_waiters = new std::list<Waiter*>;
            m_waiters->push_back(&waiter);
        }
        // Declared after the waiter, so it is destroyed first and unlinks the record before the
        // record's mutex and condition go.
        Registration registration(*this, waiter);
        const std::uintptr_t releasedBy = waiter.Await(milliseconds);
        registration.Finished();
        return releasedBy == reinterpret_cast<std::uintptr_t>(this);
    }

    bool WaitableEvent::WaitForever() { return Wait(kForever); }

    void WaitableEvent::Set()
    {
        MutexLock lock(m_mutex);
        // Sets do not add up: two of them on an idle automatic-reset event let one later wait
        // through.
        if (m_signalled)
            return;
        m_signalled = true;
        if (m_waiters == nullptr)
            return;
        for (Waiter* waiter : *m_waiters)
        {
            PosixLock waiterLock(waiter->mutex);
            // Released or timed-out records may still be linked. With A and B waiting on an
            // automatic-reset event, one Set takes A, and a second skips A and takes B even if A
            // has not yet unlinked itself.
            if (waiter->releasedBy == 0)
            {
                waiter->releasedBy = reinterpret_cast<std::uintptr_t>(this);
                pthread_cond_signal(&waiter->condition);
                if (!m_manualReset)
                {
                    m_signalled = false;
                    return;
                }
            }
        }
    }
}
