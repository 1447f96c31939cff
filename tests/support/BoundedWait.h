#pragma once

#include <chrono>
#include <functional>

namespace TestSupport
{
    // Runs `work` on a thread of its own and waits for it at most `limit`.
    // Work that does not finish in time means a hang: the test program then
    // ends at once with a message, since the stuck work may still use the
    // caller's frame.
    void FinishWithin(std::chrono::milliseconds limit, const std::function<void()>& work);

    // Polls `condition` until it holds or `limit` passes; its last value.
    bool WaitUntil(std::chrono::milliseconds limit, const std::function<bool()>& condition);
}
