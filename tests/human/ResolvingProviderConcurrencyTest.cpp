/*
 * Checks disk-view resolving when several threads share one provider, and when the provider is
 * gone before its answer arrives. Both tests seed the same store, ask for an item by its
 * slash-separated path and compare the local ID that reaches the consumer. Results are read only
 * after the handler reports completion.
 */
#include "human/ResolvingSamples.h"

#include "support/AsyncDoubles.h"
#include "support/ScopedAsyncService.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
    using namespace ResolvingSamples;
    using TestSupport::RecordingHandler;

    TEST(ResolvingProviderConcurrency, ParallelResolvesOnOneProvider)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool);
        SeededStore seeded;
        const std::auto_ptr<Qarn::Zel::ItemProvider> provider = MakeDiskViewProvider(seeded);
        // An empty second member means no item is expected: the unknown machine vm2 still resolves
        // successfully, with nothing consumed.
        const std::vector<std::pair<Common::WString, Common::WString>> cases = {
            {u"vm1/0/C", u"vol-C"}, {u"vm1/C", u"vol-C"}, {u"vm1/D", u"vol-D"}, {u"vm2/C", u""}};
        std::vector<std::thread> threads;
        for (int thread = 0; thread < 4; ++thread)
        {
            // The loop counter is captured by value because it changes while the threads run;
            // everything else is shared by reference.
            threads.emplace_back([&, thread] {
                for (int run = 0; run < 10; ++run)
                {
                    // Each thread starts on a different path and then rotates, so thread 3 takes
                    // cases 3, 0, 1, 2 and so on.
                    const auto& test = cases[static_cast<std::size_t>((thread + run) % 4)];
                    TestSupport::RecordingItemConsumer consumer;
                    RecordingHandler handler;
                    const boost::shared_ptr<Async::Job> job = provider->ResolveItem(
                        Key(test.first, HumanResolving::Virtual::kDiskViewTypeId), SharedUnit(), consumer, handler);
                    EXPECT_TRUE(handler.WaitForCompletion());
                    EXPECT_TRUE(handler.GetResult().Succeeded());
                    const auto items = consumer.GetItems();
                    EXPECT_EQ(test.second.empty() ? 0U : 1U, items.size());
                    if (!items.empty())
                    {
                        EXPECT_EQ(test.second, items.front()->Key().LocalID);
                    }
                }
            });
        }
        // The lambdas refer to locals of this test, so every thread must end before the provider
        // and the store are destroyed.
        for (std::thread& thread : threads)
            thread.join();
    }

    TEST(ResolvingProviderConcurrency, AProviderDestroyedMidResolve)
    {
        SeededStore seeded;
        Host::ExecutionService pump(Host::ExecutionService::Mode::Manual);
        seeded.office.SetHold(&pump);
        TestSupport::RecordingItemConsumer consumer;
        RecordingHandler handler;
        // Declared outside the block so that the job outlives the provider.
        boost::shared_ptr<Async::Job> job;
        {
            const std::auto_ptr<Qarn::Zel::ItemProvider> provider = MakeDiskViewProvider(seeded);
            job = provider->ResolveItem(
                Key(u"vm1/0/C", HumanResolving::Virtual::kDiskViewTypeId), SharedUnit(), consumer, handler);
            // A count of zero shows the resolve is still pending when the provider is destroyed at
            // the end of this block.
            EXPECT_EQ(0, handler.GetCount());
        }
        // The pool-less pump runs each held request on this thread, while
        // another thread waits for the completion.
        std::thread waiter([&] { EXPECT_TRUE(handler.WaitForCompletion()); });
        while (pump.RunOne())
        {
        }
        // Joining first ensures the completion was seen before the result is read.
        waiter.join();
        EXPECT_TRUE(handler.GetResult().Succeeded());
        ASSERT_EQ(1U, consumer.GetItems().size());
        EXPECT_EQ(u"vol-C", consumer.GetItems().front()->Key().LocalID);
    }
}
