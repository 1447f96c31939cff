/*
 * Gives tests a view into the private fields of two synchronisation primitives. The mutex fields
 * are read without taking any lock, most of them atomically, so a value can be out of date by the
 * time it is returned. The event's waiter list is walked under the event's lock, which a test can
 * also hold itself to keep that list still.
 */
#pragma once

#include "common/Mutex.h"
#include "common/WaitableEvent.h"

#include <cstddef>
#include <cstdint>

namespace TestSupport
{
    // Reads the private state of the lock-free mutex for tests.
    class LightweightMutexInspector
    {
    public:
        static std::int32_t LockCount(const Common::LightweightMutex& m)
        {
            return __atomic_load_n(&m.m_lockCount, __ATOMIC_SEQ_CST);
        }
        // Meaningful to the owner only.
        static std::int32_t Recursion(const Common::LightweightMutex& m) { return m.m_recursionCount; }
        static pthread_t Owner(const Common::LightweightMutex& m)
        {
            return __atomic_load_n(&m.m_owner, __ATOMIC_SEQ_CST);
        }
        static std::uintptr_t Slot(const Common::LightweightMutex& m)
        {
            return __atomic_load_n(&m.m_semaphoreSlot, __ATOMIC_SEQ_CST);
        }
    };

    // Reads an event's waiter list under the event's own lock, and can hold
    // that lock to freeze the event between two steps of a wait.
    class WaitableEventInspector
    {
    public:
        // Takes the event's lock, so it blocks while another thread holds it through LockEvent.
        static bool HasWaiterList(Common::WaitableEvent& event)
        {
            Common::Mutex& lock = event.m_mutex;
            lock.Lock();
            const bool result = event.m_waiters != nullptr;
            lock.Unlock();
            return result;
        }
        static std::size_t Waiters(Common::WaitableEvent& event) { return Count(event, false); }
        static std::size_t TimedOutWaiters(Common::WaitableEvent& event) { return Count(event, true); }
        // Each call needs a matching UnlockEvent; until then, threads needing this lock are
        // stopped.
        static void LockEvent(Common::WaitableEvent& event) { event.m_mutex.Lock(); }
        static void UnlockEvent(Common::WaitableEvent& event) { event.m_mutex.Unlock(); }

    private:
        // Locks the event first and then each waiter in turn; an absent list counts as zero.
        static std::size_t Count(Common::WaitableEvent& event, bool timedOutOnly)
        {
            std::size_t count = 0;
            event.m_mutex.Lock();
            if (event.m_waiters != nullptr)
                for (Common::WaitableEvent::Waiter* waiter : *event.m_waiters)
                {
                    pthread_mutex_lock(&waiter->mutex);
                    // All bits set in releasedBy marks a timed-out waiter. With three waiters, one
                    // so marked, Waiters gives 3 and TimedOutWaiters gives 1.
                    if (!timedOutOnly || waiter->releasedBy == ~static_cast<std::uintptr_t>(0))
                        ++count;
                    pthread_mutex_unlock(&waiter->mutex);
                }
            event.m_mutex.Unlock();
            return count;
        }
    };
}
