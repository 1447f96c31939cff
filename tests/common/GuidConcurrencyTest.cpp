// Runs in the native build too, where long is 64 bits wide.
#include "common/Guid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using Common::Guid;

namespace
{
    // A GUID between two guards that a too-wide write would overwrite.
    struct GuardedGuid
    {
        std::uint64_t before;
        Guid guid;
        std::uint64_t after;
    };

    const std::uint64_t kGuard = 0xA5A5A5A5A5A5A5A5ULL;
}

TEST(GuidConcurrencyTest, TextFormKeepsFieldWidthsAtAnyWidthOfLong)
{
    GuardedGuid parsed;
    std::memset(&parsed, 0xEE, sizeof parsed);
    parsed.before = kGuard;
    parsed.after = kGuard;
    ASSERT_TRUE(Common::GuidFromString(parsed.guid, "FEDCBA98-7654-3210-F0E1-D2C3B4A59687"));
    EXPECT_EQ(kGuard, parsed.before);
    EXPECT_EQ(kGuard, parsed.after);
    EXPECT_EQ(0xFEDCBA98U, parsed.guid.Data1);
    EXPECT_EQ(0x7654U, parsed.guid.Data2);
    EXPECT_EQ(0x3210U, parsed.guid.Data3);
    EXPECT_EQ(0xF0U, parsed.guid.Data4[0]);
    EXPECT_EQ(0x87U, parsed.guid.Data4[7]);
    EXPECT_EQ("FEDCBA98-7654-3210-F0E1-D2C3B4A59687", Common::GuidToString(parsed.guid));

    // A text cut after the first group leaves every field as it was.
    const Guid kept = parsed.guid;
    EXPECT_FALSE(Common::GuidFromString(parsed.guid, "12345678-zzzz"));
    EXPECT_TRUE(parsed.guid == kept);
    EXPECT_EQ(kGuard, parsed.after);
}

// First uses race to open the random source; every GUID still comes out
// well-formed and distinct.
TEST(GuidConcurrencyTest, ThreadsGenerateDistinctGuidsFromTheFirstCallOn)
{
    const int kThreads = 8;
    const int kPerThread = 200;
    std::atomic<bool> go(false);
    std::vector<std::vector<Guid>> made(kThreads);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread)
    {
        threads.emplace_back([&, thread] {
            while (!go.load())
                std::this_thread::yield();
            for (int index = 0; index < kPerThread; ++index)
            {
                Guid guid;
                Common::GenerateGuid(guid, 0);
                made[thread].push_back(guid);
            }
        });
    }
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();

    std::set<std::string> texts;
    for (const std::vector<Guid>& guids : made)
    {
        for (const Guid& guid : guids)
        {
            const std::string text = Common::GuidToString(guid);
            ASSERT_EQ('4', text[14]) << text;
            Guid back;
            ASSERT_TRUE(Common::GuidFromString(back, text.c_str()));
            ASSERT_TRUE(back == guid);
            texts.insert(text);
        }
    }
    EXPECT_EQ(static_cast<std::size_t>(kThreads * kPerThread), texts.size());
}
