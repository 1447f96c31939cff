#include "common/Thread.h"

#include "common/Deadline.h"

#include <sched.h>
#include <signal.h>

#include <cerrno>

namespace Common
{
    // Shared by the Thread object and the running thread; the last of the
    // two to let go frees it.
    struct ThreadState
    {
        ThreadState(ThreadFunction function, std::uintptr_t argument)
            : handle(0),
              references(2),
              function(function),
              argument(argument),
              exitCode(0xFFFFFFFF),
              finished(0),
              started(false)
        {
            pthread_mutex_init(&mutex, nullptr);
            pthread_cond_init(&finishedCondition, nullptr);
        }
        ~ThreadState()
        {
            pthread_cond_destroy(&finishedCondition);
            pthread_mutex_destroy(&mutex);
        }

        // Written under the mutex, read without it by GetHandle.
        pthread_t handle;
        // Guards finished and started, writes of the handle, and the waits
        // for the end through the condition.
        pthread_mutex_t mutex;
        pthread_cond_t finishedCondition;
        std::uint32_t references;
        ThreadFunction function;
        std::uintptr_t argument;
        // Read without the mutex by GetExitCode.
        std::uint32_t exitCode;
        unsigned char finished;
        // Set once the thread was created; without it nothing can finish.
        bool started;
    };

    namespace
    {
        // Also releases the mutex that a cancelled condition wait took back.
        class StateLock
        {
        public:
            explicit StateLock(ThreadState& state) : m_state(state) { pthread_mutex_lock(&m_state.mutex); }
            ~StateLock() { pthread_mutex_unlock(&m_state.mutex); }
            StateLock(const StateLock&) = delete;
            StateLock& operator=(const StateLock&) = delete;

        private:
            ThreadState& m_state;
        };

        void Release(ThreadState* state)
        {
            if (__atomic_sub_fetch(&state->references, 1, __ATOMIC_ACQ_REL) == 0)
                delete state;
        }

        pthread_t LoadHandle(const ThreadState& state) { return __atomic_load_n(&state.handle, __ATOMIC_ACQUIRE); }

        void StoreHandle(ThreadState& state, pthread_t handle)
        {
            __atomic_store_n(&state.handle, handle, __ATOMIC_RELEASE);
        }

        void MarkFinished(ThreadState& state)
        {
            state.finished = 1;
            pthread_cond_broadcast(&state.finishedCondition);
        }

        // Runs however the thread ends: its function returns, it terminates
        // itself, or it is cancelled and unwinds.
        class FinishOnExit
        {
        public:
            explicit FinishOnExit(ThreadState* state) : m_state(state) {}
            ~FinishOnExit()
            {
                {
                    StateLock lock(*m_state);
                    MarkFinished(*m_state);
                }
                Release(m_state);
            }
            FinishOnExit(const FinishOnExit&) = delete;
            FinishOnExit& operator=(const FinishOnExit&) = delete;

        private:
            ThreadState* m_state;
        };

        int PriorityOfLevel(int policy, std::uint32_t level)
        {
            const int min = sched_get_priority_min(policy);
            const int max = sched_get_priority_max(policy);
            const int mid = (min + max) / 2;
            switch (level)
            {
                case 1:
                    return mid - 1;
                case 2:
                    return mid;
                case 3:
                    return max;
                default:
                    return min;
            }
        }
    }

    void* ThreadEntry(void* argument)
    {
        ThreadState* state = static_cast<ThreadState*>(argument);
        FinishOnExit finish(state);
        {
            // Waits until the creator has stored the handle. Cancellation is
            // deferred, so that the thread ends only where it can unwind.
            StateLock lock(*state);
            pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
        }
        const std::uint32_t result = state->function(state->argument);
        __atomic_store_n(&state->exitCode, result, __ATOMIC_RELEASE);
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(result));
    }

    Thread::Thread(ThreadFunction function, std::uintptr_t argument) : m_state(new ThreadState(function, argument))
    {
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        bool created;
        {
            StateLock lock(*m_state);
            pthread_t handle;
            created = pthread_create(&handle, nullptr, ThreadEntry, m_state) == 0;
            if (created)
            {
                StoreHandle(*m_state, handle);
                m_state->started = true;
            }
        }
        if (!created)
            Release(m_state);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    Thread::~Thread()
    {
        {
            StateLock lock(*m_state);
            const pthread_t handle = LoadHandle(*m_state);
            if (handle != 0)
            {
                pthread_detach(handle);
                StoreHandle(*m_state, 0);
            }
        }
        Release(m_state);
    }

    void Thread::Join()
    {
        pthread_t handle;
        {
            // Claimed under the lock so that no two callers join one thread.
            StateLock lock(*m_state);
            handle = LoadHandle(*m_state);
            StoreHandle(*m_state, 0);
        }
        if (handle != 0)
            pthread_join(handle, nullptr);
    }

    bool Thread::Wait(std::uint32_t milliseconds)
    {
        StateLock lock(*m_state);
        if (m_state->finished == 0 && m_state->started)
        {
            const timespec deadline = DeadlineAfterMilliseconds(milliseconds);
            while (m_state->finished == 0 &&
                pthread_cond_timedwait(&m_state->finishedCondition, &m_state->mutex, &deadline) != ETIMEDOUT)
            {
            }
        }
        return m_state->finished != 0;
    }

    void Thread::Terminate()
    {
        pthread_t handle;
        {
            StateLock lock(*m_state);
            handle = LoadHandle(*m_state);
            if (m_state->finished != 0 || handle == 0)
                return;
            if (pthread_equal(handle, pthread_self()))
            {
                MarkFinished(*m_state);
            }
            else
            {
                StoreHandle(*m_state, 0);
            }
        }
        if (pthread_equal(handle, pthread_self()))
            // Unwinds the thread's stack; the thread's end drops its reference.
            pthread_exit(nullptr);

        // The lock is not held here: the thread may need it to reach the
        // point where the cancellation takes it.
        pthread_cancel(handle);
        pthread_join(handle, nullptr);
        StateLock lock(*m_state);
        MarkFinished(*m_state);
    }

    pthread_t Thread::GetHandle() const { return LoadHandle(*m_state); }

    void Thread::SetPriority(std::uint32_t level)
    {
        StateLock lock(*m_state);
        if (m_state->finished == 0)
            ApplyThreadPriorityLevel(LoadHandle(*m_state), level);
    }

    std::uint32_t Thread::GetPriority() const
    {
        StateLock lock(*m_state);
        return m_state->finished != 0 ? 2 : ReadThreadPriorityLevel(LoadHandle(*m_state));
    }

    std::uint32_t Thread::GetExitCode() const { return __atomic_load_n(&m_state->exitCode, __ATOMIC_ACQUIRE); }

    std::uint32_t ReadThreadPriorityLevel(pthread_t handle)
    {
        int policy;
        sched_param parameters;
        if (handle == 0 || pthread_getschedparam(handle, &policy, &parameters) != 0)
            return 2;
        const int min = sched_get_priority_min(policy);
        const int max = sched_get_priority_max(policy);
        const int mid = (min + max) / 2;
        const int priority = parameters.sched_priority;
        if (priority <= min)
            return 0;
        if (priority < mid)
            return 1;
        if (priority >= max)
            return 3;
        return 2;
    }

    int ApplyThreadPriorityLevel(pthread_t handle, std::uint32_t level)
    {
        if (handle == 0)
            return ESRCH;
        int policy;
        sched_param parameters;
        const int error = pthread_getschedparam(handle, &policy, &parameters);
        if (error != 0)
            return error;
        parameters.sched_priority = PriorityOfLevel(policy, level);
        return pthread_setschedparam(handle, policy, &parameters);
    }
}
