/*
 * Blocks a thread until Complete delivers the result.
 */
#include "async/WaitingHandler.h"

#include "async/SynchronizationCallback.h"

namespace Async
{
    void WaitingHandler::Complete(const Common::Error& result)
    {
        // Stored before the event is set, so the woken thread reads the new result.
        m_result = result;
        m_event.Set();
    }

    Common::Error WaitingHandler::Wait(std::uint32_t value)
    {
        Synchronize(value);
        m_event.WaitForever();
        return m_result;
    }
}
