#include "common/SystemClock.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

    TEST(SystemClockTest, SaturatingAddStopsAtTheEndsOfTheRange)
    {
        struct Case
        {
            std::int64_t a, b, sum;
        };
        const Case cases[] = {
            {1, 2, 3},
            {4102444800LL, -3600, 4102441200LL},
            {kMax, 0, kMax},
            {kMax - 1, 1, kMax},
            {kMax, 1, kMax},
            {1, kMax, kMax},
            {kMin, -1, kMin},
            {-2, kMin, kMin},
            {kMin + 1, -1, kMin},
            {kMax, kMin, -1},
        };
        for (const Case& test : cases)
            EXPECT_EQ(test.sum, Common::SaturatingAdd(test.a, test.b)) << test.a << " + " << test.b;
    }

    TEST(SystemClockTest, TimeIsReadAsSixtyFourBits)
    {
        // Later than 2023-11-14 on every build.
        EXPECT_GT(Common::GetUnixTimeSeconds(), 1700000000LL);
    }
}
