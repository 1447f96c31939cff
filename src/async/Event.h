#pragma once

#include "async/Job.h"
#include "common/Mutex.h"

#include <boost/shared_ptr.hpp>

#include <vector>

namespace Async
{
    // An asynchronous manual-reset event: a wait on an unset event returns a
    // waiting job that completes when the event is set, without blocking a
    // thread. A failing Set wakes the present waiters with the failure and
    // leaves the event as it was.
    class Event : private Common::NonCopyable
    {
    public:
        class Waiting;

        explicit Event(bool set);
        // Wakes every remaining waiter with a cancellation error.
        ~Event();

        // On a set event the handler completes at once and the job is empty.
        boost::shared_ptr<Job> Wait(ActionHandler& handler);
        void Set();
        void Set(const Common::Error& result);
        void Reset();

    private:
        // Null when the event is set.
        boost::shared_ptr<Waiting> AddWaiting(ActionHandler& handler);
        // True for the one caller that found the waiter still registered.
        bool RemoveWaiting(const Waiting* waiting);

        // Guards the state and the waiters.
        Common::Mutex m_mutex;
        bool m_set VQA_GUARDED_BY(m_mutex);
        std::vector<boost::shared_ptr<Waiting>> m_waiters VQA_GUARDED_BY(m_mutex);
    };

    // Holds a plain pointer to its event: it must not be cancelled once the
    // event is gone.
    class Event::Waiting : public BaseJob
    {
    public:
        Waiting(Event& event, ActionHandler& handler) : m_event(&event), m_handler(&handler) {}

        void Cancel() override;
        void Fire(const Common::Error& result);

    private:
        Event* m_event;
        ActionHandler* m_handler;
    };
}
