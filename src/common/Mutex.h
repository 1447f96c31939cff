#pragma once

#include "common/ThreadSafety.h"

#include <pthread.h>

#include <cstdint>

namespace TestSupport
{
    class LightweightMutexInspector;
}

namespace Common
{
    class Semaphore;

    // A recursive POSIX mutex held in place: the owner may lock it again and
    // unlocks it as often. lock() and unlock() let the standard scoped locks
    // hold it, so that a lock is released however its scope is left.
    // MutexLock is the scoped lock that the thread-safety analysis follows.
    class VQA_CAPABILITY("mutex") Mutex
    {
    public:
        // The C library's static initialiser: no initialisation call, and a
        // static instance is ready before dynamic initialisation starts.
        constexpr Mutex() : m_mutex(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP) {}
        ~Mutex() { pthread_mutex_destroy(&m_mutex); }
        Mutex(const Mutex&) = delete;
        Mutex& operator=(const Mutex&) = delete;

        // The C library's result, which callers may ignore.
        int Lock() VQA_ACQUIRE() VQA_NO_THREAD_SAFETY_ANALYSIS { return pthread_mutex_lock(&m_mutex); }
        int Unlock() VQA_RELEASE() VQA_NO_THREAD_SAFETY_ANALYSIS { return pthread_mutex_unlock(&m_mutex); }

        void lock() VQA_ACQUIRE() { Lock(); }
        void unlock() VQA_RELEASE() { Unlock(); }

    private:
        pthread_mutex_t m_mutex;
    };

    // A recursive lock for namespace-scope statics. All-zero bytes are the
    // unlocked state and the constructor is a constant initialisation, so a
    // static instance works during other translation units' static
    // initialisation, before its own turn. Uncontended it costs two atomic
    // operations each way; its semaphore is made on the first contention.
    class VQA_CAPABILITY("mutex") LightweightMutex
    {
    public:
        constexpr LightweightMutex()
            : m_lockCount(0), m_recursionCount(0), m_owner(0), m_semaphoreSlot(0), m_disposing(0)
        {
        }
        ~LightweightMutex();
        LightweightMutex(const LightweightMutex&) = delete;
        LightweightMutex& operator=(const LightweightMutex&) = delete;

        void Lock() VQA_ACQUIRE();
        // Only by the owner.
        void Unlock() VQA_RELEASE();

        void lock() VQA_ACQUIRE() { Lock(); }
        void unlock() VQA_RELEASE() { Unlock(); }

    private:
        friend class TestSupport::LightweightMutexInspector;

        Semaphore* GetSemaphore(bool mayWait);
        std::uintptr_t WaitForSemaphore();
        void ReleaseIdleSemaphore();

        // The owner's holds plus the threads that wait or are about to.
        std::int32_t m_lockCount;
        // Touched by the owner only.
        std::int32_t m_recursionCount;
        pthread_t m_owner;
        // 0: none yet; all ones: being freed by the owner; else a Semaphore.
        std::uintptr_t m_semaphoreSlot;
        unsigned char m_disposing;
    };

    // Holds the mutex from construction to destruction; Unlock() and Lock()
    // let it go for a while, e.g. around a call out of the scope.
    template <class Lockable>
    class VQA_SCOPED_CAPABILITY ScopedLock
    {
    public:
        explicit ScopedLock(Lockable& mutex) VQA_ACQUIRE(mutex) : m_mutex(mutex), m_held(true) { mutex.Lock(); }
        ~ScopedLock() VQA_RELEASE()
        {
            if (m_held)
                m_mutex.Unlock();
        }
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;

        void Unlock() VQA_RELEASE()
        {
            m_mutex.Unlock();
            m_held = false;
        }
        void Lock() VQA_ACQUIRE()
        {
            m_mutex.Lock();
            m_held = true;
        }

    private:
        Lockable& m_mutex;
        bool m_held;
    };

    typedef ScopedLock<Mutex> MutexLock;
    typedef ScopedLock<LightweightMutex> LightweightMutexLock;
}
