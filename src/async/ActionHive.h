#pragma once

#include "async/ObjectQueue.h"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace Async
{
    namespace ActionHive
    {
        // A changing set of actions that run side by side, run-once and
        // cyclic, followed by one repeated wait. Each wait starts what is
        // pending (new actions, cyclic ones that completed since the last
        // wait) and completes, with success, as soon as some action has
        // completed, at once when some already have. An owner that may still
        // have running actions detaches the hive before destroying it.
        class Hive : private Common::NonCopyable
        {
        public:
            virtual void Add(std::auto_ptr<Action> action) = 0;
            // The handle removes the action again.
            virtual void* AddCyclic(std::auto_ptr<Action> action) = 0;
            // A pending action is dropped; a running one is cancelled. An
            // unknown handle changes nothing.
            virtual void Remove(void* handle) = 0;
            virtual boost::shared_ptr<Job> WaitForEvents(ActionHandler& handler) = 0;
            // Removes every action; completes once the runs in progress have ended.
            virtual std::auto_ptr<Action> CreateStopAction() = 0;
            // Stops every action; the keep-alive and the hive's internals
            // live until the last stopped run has ended.
            virtual void Detach(const boost::shared_ptr<void>& keepAlive) = 0;
        };

        std::auto_ptr<Hive> Create();

        // Keeps one value that sums up every completion since the last read:
        // the first failure, otherwise success. Cancellations count as success.
        std::auto_ptr<ObjectQueue<Common::Error>> CreateCompletionQueue();
    }
}
