#include "dml/store/Timestamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

TEST(TimestampConcurrencyTest, ConcurrentCallersGetDistinctIncreasingStamps)
{
    const int kThreads = 4;
    const int kPerThread = 2000;
    const boost::shared_ptr<Dml::Timestamp> timestamp = Dml::IncrementalTimestamp::Create(100);
    std::vector<std::vector<std::int64_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                seen[t].push_back(timestamp->Next());
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::vector<std::int64_t> all;
    for (const std::vector<std::int64_t>& stamps : seen)
    {
        EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
        EXPECT_EQ(stamps.end(), std::adjacent_find(stamps.begin(), stamps.end()));
        all.insert(all.end(), stamps.begin(), stamps.end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(static_cast<std::size_t>(kThreads * kPerThread), all.size());
    EXPECT_EQ(101, all.front());
    EXPECT_EQ(100 + kThreads * kPerThread, all.back());
    EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end()));
}
