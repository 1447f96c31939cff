#include "common/ThreadLocalStorage.h"

#include "support/BoundedWait.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
    const std::chrono::milliseconds kLimit(10000);
    const std::uint32_t kNoKey = 0xFFFFFFFF;

    void RunOnOtherThread(const std::function<void()>& work) { TestSupport::FinishWithin(kLimit, work); }

    TEST(ThreadLocalStorageTest, KeyHoldsOneValuePerThread)
    {
        const std::uint32_t key = Common::CreateTlsKey(nullptr);
        ASSERT_NE(kNoKey, key);
        int mine = 0;
        int theirs = 0;
        EXPECT_EQ(nullptr, Common::GetTlsValue(key));
        EXPECT_TRUE(Common::SetTlsValue(key, &mine));
        RunOnOtherThread([&] {
            EXPECT_EQ(nullptr, Common::GetTlsValue(key));
            EXPECT_TRUE(Common::SetTlsValue(key, &theirs));
            EXPECT_EQ(&theirs, Common::GetTlsValue(key));
        });
        EXPECT_EQ(&mine, Common::GetTlsValue(key));
        EXPECT_TRUE(Common::DeleteTlsKey(key));
        EXPECT_FALSE(Common::DeleteTlsKey(key)) << "a key was deleted twice";
        EXPECT_FALSE(Common::SetTlsValue(kNoKey, &mine));
    }

    std::atomic<int> g_destroyedValues(0);
    void CountDestroyed(void* value)
    {
        EXPECT_NE(nullptr, value);
        ++g_destroyedValues;
    }

    TEST(ThreadLocalStorageTest, DestructorRunsAtThreadExitForValuesThatAreSet)
    {
        const std::uint32_t key = Common::CreateTlsKey(CountDestroyed);
        ASSERT_NE(kNoKey, key);
        g_destroyedValues = 0;
        int value = 0;
        RunOnOtherThread([&] {
            std::thread([&] { Common::SetTlsValue(key, &value); }).join();
            std::thread([&] { Common::GetTlsValue(key); }).join();
        });
        EXPECT_EQ(1, g_destroyedValues);
        EXPECT_TRUE(Common::DeleteTlsKey(key));
    }

    TEST(ThreadLocalStorageTest, CreateGivesAllOnesWhenNoKeyIsLeft)
    {
        std::vector<std::uint32_t> keys;
        std::uint32_t key;
        while ((key = Common::CreateTlsKey(nullptr)) != kNoKey && keys.size() < 100000)
            keys.push_back(key);
        EXPECT_EQ(kNoKey, key);
        for (std::uint32_t created : keys)
            EXPECT_TRUE(Common::DeleteTlsKey(created));
        key = Common::CreateTlsKey(nullptr);
        EXPECT_NE(kNoKey, key) << "deleted keys were not given back";
        Common::DeleteTlsKey(key);
    }

    TEST(ThreadIdTest, IsTheNativeIdAndDiffersBetweenThreads)
    {
        const std::uint32_t mine = Common::GetCurrentThreadId();
        EXPECT_EQ(static_cast<std::uint32_t>(pthread_self()), mine);
        EXPECT_EQ(mine, Common::GetCurrentThreadId());
        RunOnOtherThread([&] {
            EXPECT_NE(mine, Common::GetCurrentThreadId());
            EXPECT_EQ(static_cast<std::uint32_t>(pthread_self()), Common::GetCurrentThreadId());
        });
    }
}
