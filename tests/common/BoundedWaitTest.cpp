// The test support's guard against a hang.
#include "support/BoundedWait.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace
{
    TEST(BoundedWaitTest, WorkThatFinishesReturns)
    {
        int runs = 0;
        TestSupport::FinishWithin(std::chrono::seconds(60), [&runs] { ++runs; });
        EXPECT_EQ(runs, 1);
    }

    // Work that never finishes: the program fails the running test under
    // its name and ends with a failing status, not a bare code of its own.
    TEST(BoundedWaitDeathTest, AHangFailsTheTestUnderItsName)
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                std::mutex lock;
                std::condition_variable never;
                TestSupport::FinishWithin(std::chrono::milliseconds(1), [&] {
                    std::unique_lock<std::mutex> guard(lock);
                    never.wait(guard, [] { return false; });
                });
            },
            testing::ExitedWithCode(1), "BoundedWaitDeathTest\\.AHangFailsTheTestUnderItsName hangs");
    }
}
