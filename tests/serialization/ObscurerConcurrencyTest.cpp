#include "serialization/Obscurer.h"

#include "support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
    TEST(ObscurerConcurrencyTest, ThreadsShareTheDefaultInstance)
    {
        const Serialization::Obscurer& obscurer = Serialization::DefaultObscurer.GetObscurer();
        const Common::WString expected = obscurer.Obscure(u"shared");
        std::atomic<int> failures(0);
        TestSupport::FinishWithin(std::chrono::milliseconds(20000), [&] {
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
            {
                threads.emplace_back([&, t] {
                    for (int i = 0; i < 200; ++i)
                    {
                        const Common::WString text(
                            static_cast<std::size_t>(i % 40), static_cast<Common::WChar>(u'a' + t));
                        if (obscurer.Unobscure(obscurer.Obscure(text)) != text ||
                            obscurer.Obscure(u"shared") != expected)
                            ++failures;
                        const std::vector<std::uint8_t> bytes(
                            static_cast<std::size_t>(i), static_cast<std::uint8_t>(t));
                        if (obscurer.Unobscure(obscurer.Obscure(bytes)) != bytes)
                            ++failures;
                    }
                });
            }
            for (std::thread& thread : threads)
                thread.join();
        });
        EXPECT_EQ(0, failures.load());
    }
}
