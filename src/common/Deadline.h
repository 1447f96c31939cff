#pragma once

#include <cstdint>
#include <ctime>

namespace Common
{
    // The wall-clock instant `milliseconds` from now, as the timed waits of
    // the POSIX condition variables take it.
    timespec DeadlineAfterMilliseconds(std::uint32_t milliseconds);
}
