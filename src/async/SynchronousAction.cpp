/*
 * Runs actions whose outcome is known before Execute returns, and puts handlers in front of other
 * actions' clients. The synchronous path guards Run and passes the outcome straight to the
 * handler; the others wrap the action's job so that it holds the shared handler.
 */
#include "async/SynchronousAction.h"

#include "async/Completion.h"
#include "async/Errors.h"
#include "common/MessageCatalogue.h"

#include <boost/bind/bind.hpp>

namespace Async
{
    namespace
    {
        const std::uint64_t kWorkExceptionTag = 0x30AD4F7563758C53ULL;
    }

    boost::shared_ptr<Job> SynchronousAction::Execute(ActionHandler& handler)
    {
        TextDescription description(kWorkExceptionTag, kWorkExceptionCode,
            Common::GetMessageText(Common::Msg::AsyncWorkException),
            Common::GetMessageText(Common::Msg::AsyncWorkStdException),
            Common::GetMessageText(Common::Msg::AsyncWorkUnknownException));
        const boost::function<Common::Error()> call = boost::bind(&SynchronousAction::ExecuteWithContext, this);
        Detail::CompleteWithGuardedCall(call, description, handler);
        // The handler has its result by now, so there is no job left to cancel.
        return boost::shared_ptr<Job>();
    }

    Common::Error SynchronousAction::ExecuteWithContext()
    {
        // An exception from Run leaves here without reaching ApplyContext; only a returned failure
        // gains context.
        const Common::Error result = Run();
        if (result.Succeeded())
            return result;
        return ApplyContext(result);
    }

    namespace Detail
    {
        boost::shared_ptr<Job> ActionWithCustomHandler::Execute(ActionHandler& handler)
        {
            // Must precede Execute, since a synchronous action completes the handler inside that
            // call.
            m_handler->SetTarget(handler);
            return MakeLifeCycleJob(m_action.Execute(*m_handler), m_handler);
        }
    }

    boost::shared_ptr<Job> ExecuteWithSharedHandler(Action& action, const boost::shared_ptr<ActionHandler>& handler)
    {
        return Detail::MakeLifeCycleJob(action.Execute(*handler), handler);
    }

    boost::shared_ptr<Job> ExecuteWithSuccessCallback(
        Action& action, ActionHandler& client, const boost::function<void()>& callback)
    {
        const boost::shared_ptr<ActionHandler> handler(
            new Detail::CustomActionSuccessHandler<boost::function<void()>>(callback, client));
        return ExecuteWithSharedHandler(action, handler);
    }
}
