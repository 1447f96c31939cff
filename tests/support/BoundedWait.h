#pragma once

#include <chrono>
#include <functional>

namespace TestSupport
{
    // Runs `work` on a thread of its own and waits for it at most `limit`.
    // Work that does not finish in time means a hang: the running test then
    // fails under its name and the test program ends at once, with a failing
    // status, since the stuck work may still use the caller's frame.
    void FinishWithin(std::chrono::milliseconds limit, const std::function<void()>& work);

    // Polls `condition` until it holds or `limit` passes; its last value.
    bool WaitUntil(std::chrono::milliseconds limit, const std::function<bool()>& condition);
}
