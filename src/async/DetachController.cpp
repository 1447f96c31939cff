/*
 * Runs an action through a heap-allocated controller that holds its own unique_ptr, and gives back
 * the started job or a NullJob. Completion releases the kept data, then the controller, and only
 * then traces.
 */
#include "async/DetachController.h"

#include "async/Errors.h"
#include "common/MessageCatalogue.h"
#include "common/Trace.h"

namespace Async
{
    namespace
    {
        const std::uint64_t kDetachedJobFailedTag = 0x0904745D1D4C101FULL;
    }

    boost::shared_ptr<Job> JobTracingAction::Execute(ActionHandler& handler)
    {
        m_job = m_action->Execute(handler);
        return m_job;
    }

    boost::shared_ptr<Job> DetachController::Detach(KeepAlive& keepAlive, Action& action)
    {
        Controller* controller = new Controller;
        // Ownership is in place before Perform, because the action may complete, and destroy the
        // controller, inside its own start.
        controller->m_self.reset(controller);
        controller->m_keepAlive.swap(keepAlive);
        JobTracingAction tracing(action);
        // The controller may be gone when this returns.
        controller->m_control.Perform(tracing, *controller, nullptr);
        if (tracing.GetJob())
            return tracing.GetJob();
        return boost::shared_ptr<Job>(new Detail::NullJob);
    }

    void DetachController::Controller::Complete(const Common::Error& result)
    {
        // Copied because the result may belong to something released below; once self is reset,
        // only locals may be used.
        const Common::Error outcome = result;
        m_keepAlive.clear();
        std::unique_ptr<Controller> self(std::move(m_self));
        self.reset();
        // A cancellation anywhere in the chain, say 0xF90006 caused by 0xF90002, is not traced.
        if (!outcome.Succeeded() && !ChainHolds(outcome, kCancelledCode))
        {
            Common::Error failure(kDetachedJobFailedTag, kDetachedJobFailedCode,
                Common::GetMessageText(Common::Msg::AsyncDetachedJobFailed));
            failure.SetSubError(outcome);
            Common::TraceError(Common::kTraceDebug, failure);
        }
    }
}
