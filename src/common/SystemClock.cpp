// The 64-bit time interface of the C library; nothing else in this file
// sees time_t, so the other translation units keep their own layout.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#ifndef _TIME_BITS
#define _TIME_BITS 64
#endif

#include "common/SystemClock.h"

#include <limits>

#include <time.h>

static_assert(sizeof(time_t) == 8, "the clock needs a 64-bit time_t");

namespace Common
{
    std::int64_t GetUnixTimeSeconds()
    {
        struct timespec now;
        if (clock_gettime(CLOCK_REALTIME, &now) != 0)
            return 0;
        return static_cast<std::int64_t>(now.tv_sec);
    }

    std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b)
    {
        if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b)
            return std::numeric_limits<std::int64_t>::max();
        if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b)
            return std::numeric_limits<std::int64_t>::min();
        return a + b;
    }
}
