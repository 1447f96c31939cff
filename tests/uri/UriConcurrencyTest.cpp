#include "uri/Uri.h"

#include "support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// Parses from many threads at once give every thread its own parts.
TEST(UriConcurrencyTest, ParallelParsesKeepTheirParts)
{
    const int kThreads = 8;
    const int kRounds = 150;
    std::atomic<int> wrong(0);
    TestSupport::FinishWithin(std::chrono::seconds(60), [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
        {
            threads.emplace_back([t, &wrong] {
                const std::u16string id(1, static_cast<char16_t>(u'a' + t));
                for (int round = 0; round < kRounds; ++round)
                {
                    const std::u16string port = Uri::WidenText(std::to_string(round));
                    Uri uri(u"http://u" + id + u"@h" + id + u":" + port + u"/p" + id + u"?q#f");
                    uri.SetHost(u"x" + id);
                    const Common::WString composed = uri.ToString();
                    if (uri.GetUserInfo() != u"u" + id || uri.GetPort() != round || uri.GetPath() != u"/p" + id ||
                        composed != u"http://u" + id + u"@x" + id + u":" + port + u"/p" + id + u"?q#f")
                        ++wrong;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    });
    EXPECT_EQ(0, wrong.load());
}
