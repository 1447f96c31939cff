#pragma once

#include "async/Job.h"

#include <memory>

namespace Async
{
    // Receives the actions a reader produces.
    class ActionConsumer : private Common::NonCopyable
    {
    public:
        // On acceptance the action is taken out of the pointer; a failure
        // leaves it there and tells the reader to stop.
        virtual Common::Error Consume(std::auto_ptr<Action>& action) = 0;
    };

    // Feeds actions to the consumer, from any thread, until its input is
    // exhausted, then completes.
    class ActionReader : private Common::NonCopyable
    {
    public:
        virtual boost::shared_ptr<Job> Read(ActionConsumer& consumer, ActionHandler& handler) = 0;
    };

    namespace AsynchronizerImpl
    {
        // Reads the actions and starts each in the order of consumption, one
        // after another; completes once the reader and every accepted action
        // have completed, with the first failure if there was one. The reader
        // is taken over. Actions count when consumed before Read completes.
        boost::shared_ptr<Job> Execute(std::auto_ptr<ActionReader>& reader, ActionHandler& handler);
    }
}
