#pragma once

#include "async/Job.h"
#include "common/WaitableEvent.h"

#include <cstdint>

namespace Async
{
    // Lets synchronous code block until an operation completes. Before it
    // blocks, the thread's synchronisation callbacks hand pending processing
    // to the host service, so that the awaited work need not wait for this
    // thread.
    class WaitingHandler : public ActionHandler
    {
    public:
        WaitingHandler() : m_event(false, false) {}

        void Complete(const Common::Error& result) override;
        // The value goes to the synchronisation callbacks; callers pass 0.
        Common::Error Wait(std::uint32_t value);

    private:
        Common::WaitableEvent m_event;
        Common::Error m_result;
    };
}
