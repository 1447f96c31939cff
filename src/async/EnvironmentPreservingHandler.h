#pragma once

#include "async/Job.h"
#include "async/Service.h"

namespace Async
{
    // Completes the wrapped handler inside the host thread environment that
    // was current when the wrapper was made, whatever thread completes it.
    class EnvironmentPreservingHandler : public ActionHandler
    {
    public:
        // Empty environment without a host service.
        explicit EnvironmentPreservingHandler(ActionHandler& handler);

        void Complete(const Common::Error& result) override;

    private:
        ActionHandler* m_handler;
        boost::shared_ptr<ThreadEnvironment> m_environment;
    };
}
