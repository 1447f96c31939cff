#pragma once

#include "async/Job.h"
#include "async/OperationDescription.h"

#include <boost/function.hpp>

#include <memory>

namespace Async
{
    // Complete the handler before returning; the job is empty.
    // Inline: every immediate completion of a step goes through them.
    inline boost::shared_ptr<Job> CompleteWithError(ActionHandler& handler, const Common::Error& error)
    {
        handler.Complete(error);
        return boost::shared_ptr<Job>();
    }
    inline boost::shared_ptr<Job> CompleteWithSuccess(ActionHandler& handler)
    {
        return CompleteWithError(handler, Common::Error());
    }

    // Actions that complete at once with a copy of the given result.
    std::auto_ptr<Action> MakeImmediateResultAction(const Common::Error& result);
    std::auto_ptr<Action> MakeImmediateSuccessAction();

    namespace Detail
    {
        // Runs the call with every exception converted through the
        // description, then completes the handler with the result.
        void CompleteWithGuardedCall(
            const boost::function<Common::Error()>& call, OperationDescription& description, ActionHandler& handler);
    }
}
