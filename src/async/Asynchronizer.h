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
        //
        // Handles and threads: the job holds itself, the reader and the
        // started actions until it has completed; the caller may let go of
        // the handle at any time, and the handler, which must stay alive
        // until then, is still completed once, on the thread of the last
        // completion among the read and the actions. Whatever the reader
        // refers to is the caller's to keep; the post office's reentrant
        // layer keeps its reader chain with a life-cycle job.
        boost::shared_ptr<Job> Execute(std::auto_ptr<ActionReader>& reader, ActionHandler& handler);
    }
}
