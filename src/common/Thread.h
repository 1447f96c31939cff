#pragma once

#include <pthread.h>

#include <cstdint>

namespace Common
{
    // Priority levels run from 0 (lowest) to 3 (highest) within the range of
    // the thread's current scheduling policy.
    class ThreadAccessor
    {
    public:
        virtual ~ThreadAccessor() {}

        virtual void Join() = 0;
        // True when the thread has finished.
        virtual bool Wait(std::uint32_t milliseconds) = 0;
        virtual void Terminate() = 0;
        virtual pthread_t GetHandle() const = 0;
        virtual void SetPriority(std::uint32_t level) = 0;
        virtual std::uint32_t GetPriority() const = 0;
        virtual std::uint32_t GetExitCode() const = 0;
    };

    // The argument is pointer-sized so that it can carry an object's address.
    typedef std::uint32_t (*ThreadFunction)(std::uintptr_t argument);

    struct ThreadState;

    // Runs one function on a thread of its own with every signal blocked.
    // A thread that could not be created (handle 0) is no thread: every
    // operation leaves it alone. Terminating from outside cancels the thread
    // at its next cancellation point (a wait on an event, a thread or a
    // condition, for example), unwinding its stack so that what it holds is
    // released; a thread that never reaches one cannot be terminated.
    class Thread : public ThreadAccessor
    {
    public:
        Thread(ThreadFunction function, std::uintptr_t argument);
        ~Thread() override;
        Thread(const Thread&) = delete;
        Thread& operator=(const Thread&) = delete;

        void Join() override;
        bool Wait(std::uint32_t milliseconds) override;
        void Terminate() override;
        // 0 when the thread never started, was joined or was terminated from
        // outside.
        pthread_t GetHandle() const override;
        void SetPriority(std::uint32_t level) override;
        std::uint32_t GetPriority() const override;
        // 0xFFFFFFFF until the function returns, then its result.
        std::uint32_t GetExitCode() const override;

    private:
        ThreadState* m_state;
    };

    // The level a thread's priority reads as; 2 when it cannot be read.
    std::uint32_t ReadThreadPriorityLevel(pthread_t handle);
    // Sets the priority of the level under the thread's policy; 0 or the
    // error number.
    int ApplyThreadPriorityLevel(pthread_t handle, std::uint32_t level);
}
