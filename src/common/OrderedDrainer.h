#pragma once

#include "common/Mutex.h"
#include "common/NonCopyable.h"
#include "common/ThreadSafety.h"

#include <deque>
#include <functional>
#include <vector>

namespace Common
{
    // Runs work in the order its callers decided it, with none of their
    // locks held: a caller appends under the lock that orders the work, lets
    // that lock go and drains. One thread drains at a time; a caller that
    // finds another one draining returns at once and leaves its work to it,
    // so work appended from inside a task runs after that task, not within
    // it, and a task may wait for a caller on another thread.
    class OrderedDrainer : private NonCopyable
    {
    public:
        typedef std::function<void()> Task;

        OrderedDrainer();
        // Drops the tasks still queued, unrun.
        ~OrderedDrainer();

        // What throws leaves nothing queued.
        void Append(Task task);
        // Runs the queued tasks until none is left, unless another call
        // drains already or this thread defers its drains. The first
        // exception of a task it ran is thrown once the queue is empty.
        void Drain();

    private:
        Mutex m_lock;
        std::deque<Task> m_tasks VQA_GUARDED_BY(m_lock);
        bool m_draining VQA_GUARDED_BY(m_lock);
    };

    // For a caller that holds a lock of its own across a call that drains:
    // while the scope lives, the drains of this thread are noted instead of
    // run, and Run, once that lock is released, drains them. Scopes nest; an
    // inner one's drains stay deferred while an outer one lives. The drainers
    // must outlive the scope.
    class DeferredDrains : private NonCopyable
    {
    public:
        DeferredDrains();
        // Drains what Run did not (when an exception passes); failures of
        // those tasks are dropped.
        ~DeferredDrains();

        // Ends the deferral. The first exception of a task it ran is thrown
        // once every noted drainer is empty.
        void Run();

    private:
        friend class OrderedDrainer;

        // False when this thread runs its drains now.
        static bool Defer(OrderedDrainer& drainer);
        void Leave() noexcept;

        DeferredDrains* m_outer;
        bool m_active;
        std::vector<OrderedDrainer*> m_noted;
    };
}
