#pragma once

#include "common/Mutex.h"

#include <pthread.h>

#include <cstdint>
#include <list>

namespace TestSupport
{
    class WaitableEventInspector;
}

namespace Common
{
    // An event with manual or automatic reset. A manual-reset event, once
    // set, releases every waiter and stays set; an automatic-reset event
    // releases one waiter, or stays set for the next wait when none waits.
    // It must not be destroyed while a thread waits on it.
    class WaitableEvent
    {
    public:
        WaitableEvent(bool manualReset, bool initiallySignalled);
        ~WaitableEvent();
        WaitableEvent(const WaitableEvent&) = delete;
        WaitableEvent& operator=(const WaitableEvent&) = delete;

        // True when the event was signalled for this caller. 0xFFFFFFFF
        // waits without limit, 0 only tests. A wait is a cancellation point.
        bool Wait(std::uint32_t milliseconds);
        bool WaitForever();
        void Set();

    private:
        friend class TestSupport::WaitableEventInspector;
        class Registration;

        // Lives on the waiting thread's stack for one wait; Set reaches it
        // through the list, always taking the event's mutex before its own.
        struct Waiter
        {
            Waiter();
            ~Waiter();
            Waiter(const Waiter&) = delete;
            Waiter& operator=(const Waiter&) = delete;

            std::uintptr_t Await(std::uint32_t milliseconds);

            pthread_cond_t condition;
            // Guards releasedBy, between the waiting thread and the event's
            // Set or its own time-out.
            pthread_mutex_t mutex;
            // 0 while waiting, the releasing event, or all ones once timed out.
            std::uintptr_t releasedBy;
        };

        // Guards the waiter list and the signalled state; taken before any
        // waiter's own mutex.
        Mutex m_mutex;
        // Made by the first wait that has to block; in order of arrival.
        std::list<Waiter*>* m_waiters VQA_GUARDED_BY(m_mutex);
        bool m_manualReset;
        bool m_signalled VQA_GUARDED_BY(m_mutex);
    };
}
