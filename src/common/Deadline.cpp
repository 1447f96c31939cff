#include "common/Deadline.h"

#include <sys/time.h>

namespace Common
{
    timespec DeadlineAfterMilliseconds(std::uint32_t milliseconds)
    {
        timeval now;
        gettimeofday(&now, nullptr);
        const std::uint32_t micro = (milliseconds % 1000) * 1000 + static_cast<std::uint32_t>(now.tv_usec);
        timespec deadline;
        deadline.tv_sec = now.tv_sec + milliseconds / 1000 + micro / 1000000;
        deadline.tv_nsec = static_cast<long>((micro % 1000000) * 1000);
        return deadline;
    }
}
