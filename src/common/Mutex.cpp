#include "common/Mutex.h"

#include "common/Semaphore.h"

#include <sched.h>

namespace Common
{
    namespace
    {
        const std::uintptr_t kSlotBusy = ~static_cast<std::uintptr_t>(0);

        template <typename T>
        T AtomicLoad(const T& field)
        {
            return __atomic_load_n(&field, __ATOMIC_SEQ_CST);
        }

        template <typename T>
        T AtomicExchange(T& field, T value)
        {
            return __atomic_exchange_n(&field, value, __ATOMIC_SEQ_CST);
        }

        // Taking a lock is not a cancellation point, so a waiter for the
        // semaphore must not be cancelled with its count still counted.
        class CancellationBlocker
        {
        public:
            CancellationBlocker() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_previous); }
            ~CancellationBlocker() { pthread_setcancelstate(m_previous, nullptr); }

        private:
            int m_previous;
        };
    }

    LightweightMutex::~LightweightMutex()
    {
        Lock();
        __atomic_store_n(&m_disposing, static_cast<unsigned char>(1), __ATOMIC_SEQ_CST);
        ReleaseIdleSemaphore();
        Unlock();
    }

    void LightweightMutex::Lock() VQA_NO_THREAD_SAFETY_ANALYSIS
    {
        const pthread_t self = pthread_self();
        if (__atomic_add_fetch(&m_lockCount, 1, __ATOMIC_SEQ_CST) != 1)
        {
            if (pthread_equal(AtomicLoad(m_owner), self))
            {
                ++m_recursionCount;
                if (AtomicLoad(m_disposing) != 0)
                    ReleaseIdleSemaphore();
                return;
            }
            CancellationBlocker blocker;
            Semaphore::Wait(GetSemaphore(true));
        }
        m_recursionCount = 1;
        AtomicExchange(m_owner, self);
        if (AtomicLoad(m_disposing) != 0)
            ReleaseIdleSemaphore();
    }

    void LightweightMutex::Unlock() VQA_NO_THREAD_SAFETY_ANALYSIS
    {
        if (--m_recursionCount > 0)
        {
            __atomic_sub_fetch(&m_lockCount, 1, __ATOMIC_SEQ_CST);
            return;
        }
        AtomicExchange(m_owner, static_cast<pthread_t>(0));
        if (__atomic_sub_fetch(&m_lockCount, 1, __ATOMIC_SEQ_CST) >= 1)
            Semaphore::Post(GetSemaphore(false));
    }

    Semaphore* LightweightMutex::GetSemaphore(bool mayWait)
    {
        std::uintptr_t slot = AtomicLoad(m_semaphoreSlot);
        for (;;)
        {
            if (slot == kSlotBusy && mayWait)
            {
                slot = WaitForSemaphore();
                continue;
            }
            if (slot != 0 && slot != kSlotBusy)
                return reinterpret_cast<Semaphore*>(slot);

            Semaphore* created = Semaphore::Create();
            if (created == nullptr)
            {
                // Out of memory: wait for memory rather than lose the wake-up.
                sched_yield();
                slot = AtomicLoad(m_semaphoreSlot);
                continue;
            }
            std::uintptr_t expected = 0;
            if (__atomic_compare_exchange_n(&m_semaphoreSlot, &expected, reinterpret_cast<std::uintptr_t>(created),
                    false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
                return created;
            Semaphore::Destroy(created);
            slot = expected;
        }
    }

    std::uintptr_t LightweightMutex::WaitForSemaphore()
    {
        std::uintptr_t slot;
        while ((slot = AtomicLoad(m_semaphoreSlot)) == kSlotBusy)
            sched_yield();
        return slot;
    }

    void LightweightMutex::ReleaseIdleSemaphore()
    {
        const std::uintptr_t previous = AtomicExchange(m_semaphoreSlot, kSlotBusy);
        if (m_recursionCount < AtomicLoad(m_lockCount))
        {
            AtomicExchange(m_semaphoreSlot, previous);
            return;
        }
        AtomicExchange(m_semaphoreSlot, static_cast<std::uintptr_t>(0));
        if (previous != 0 && previous != kSlotBusy)
            Semaphore::Destroy(reinterpret_cast<Semaphore*>(previous));
    }
}
