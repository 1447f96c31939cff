/*
 * Captures the host's thread environment at construction and enters it again around the wrapped
 * handler's completion.
 */
#include "async/EnvironmentPreservingHandler.h"

#include "async/ExecuteWork.h"
#include "common/AsyncService.h"

namespace Async
{
    EnvironmentPreservingHandler::EnvironmentPreservingHandler(ActionHandler& handler) : m_handler(&handler)
    {
        if (Service* service = Common::GetAsyncService())
            m_environment = service->GetThreadEnvironment();
    }

    void EnvironmentPreservingHandler::Complete(const Common::Error& result)
    {
        // Copies: the wrapped handler may destroy this wrapper.
        ActionHandler* const handler = m_handler;
        // A local, so the environment is left when the handler returns or throws, without reading
        // a member.
        const ThreadEnvironmentScope scope(m_environment);
        handler->Complete(result);
    }
}
