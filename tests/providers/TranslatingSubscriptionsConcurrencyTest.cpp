/*
 * Runs several writing threads against one item store while another thread keeps reading a
 * provider's subscription, then compares what the reader gathered with what the provider reports
 * from the store. The subscription is opened before the writing begins, so the later changes have
 * to come through its updates. The writers are joined before the store is reported, and the reader
 * is stopped once the awaited number of updates has come or the wait has run out.
 */
#include "providers/translating/TranslatingItemProvider.h"

#include "items/ItemSamples.h"
#include "support/AsyncDoubles.h"
#include "support/ItemStoreFixture.h"
#include "support/RecordingItemConsumers.h"
#include "support/RecordingUpdateConsumer.h"
#include "support/ScopedAsyncService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using namespace ItemSamples;
    using Qarn::Zel::ItemKey;

    typedef boost::shared_ptr<Async::Job> JobPtr;

    const ItemKey kRoot(u"root", "t::root");
    const int kItems = 100;
    const int kWriters = 4;
    const int kVersions = 4;

    Common::WString Number(int value)
    {
        // The text holds only ASCII digits and perhaps a minus sign, so widening it character by
        // character loses nothing.
        const std::string text = std::to_string(value);
        return Common::WString(text.begin(), text.end());
    }

    // The state of one item at one version: the key and path element stay the same and the
    // displayed name carries the version. Version(7, 2) is item7 showing v2, so neighbouring
    // versions differ in the displayed name alone.
    ItemPtr Version(int index, int version)
    {
        const Common::WString name = u"item" + Number(index);
        return MakeItem(ItemKey(name, "t::child"), name, {kRoot}, Samples::UnitPtr(), u"v" + Number(version));
    }

    // The displayed name of every item, by key.
    std::map<ItemKey, Common::WString> Names(const std::map<ItemKey, boost::shared_ptr<const Qarn::Zel::Item>>& items)
    {
        std::map<ItemKey, Common::WString> names;
        for (const auto& entry : items)
            names[entry.first] = entry.second->DisplayedName();
        return names;
    }

    // Writers register, change and remove the children of the root on their
    // own threads while one reader reads the subscription's updates over a
    // pool; once the writers are done, what the reader has seen is what the
    // store holds.
    TEST(TranslatingSubscriptionsConcurrencyTest, WritersChangeAHundredItemsWhileAReaderReads)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool, 4);
        TestSupport::ItemStoreFixture store;
        ASSERT_TRUE(store.StoreItem(*MakeItem(kRoot, u"root")).Succeeded());
        for (int index = 0; index < kItems / 2; ++index)
            ASSERT_TRUE(store.StoreItem(*Version(index, 0)).Succeeded());
        const Qarn::Pvk::TranslatingItemProvider provider(&store.GetPostOffice(), &store.GetFactory());

        TestSupport::RecordingItemConsumer current;
        std::auto_ptr<Qarn::Zel::ItemUpdateSubscription> subscription;
        TestSupport::RecordingHandler subscribed;
        const JobPtr subscribe = provider.SubscribeOnChildren(kRoot, SharedUnit(), current, subscription, subscribed);
        ASSERT_TRUE(subscribed.WaitForCompletion());
        ASSERT_TRUE(subscribed.GetResult().Succeeded());
        // The first fifty items come as current items; the other fifty must come as appearances.
        ASSERT_EQ(kItems / 2, current.GetCallCount());

        TestSupport::RecordingUpdateConsumer receiver;
        std::atomic<bool> stop(false);
        std::atomic<int> readFailures(0);
        std::thread reader([&] {
            while (!stop.load())
            {
                TestSupport::RecordingHandler handler;
                const JobPtr job = subscription->ReadUpdates(receiver, handler);
                // The bounded wait lets the loop look at the stop flag while a read has nothing to
                // deliver.
                while (!handler.WaitForCompletion(20))
                {
                    if (stop.load())
                    {
                        job->Cancel();
                        // The handler is a local that the job completes, so it must have completed
                        // before this scope ends. Returning from here also keeps the cancelled
                        // read out of readFailures.
                        handler.WaitForCompletion();
                        return;
                    }
                }
                if (!handler.GetResult().Succeeded())
                    ++readFailures;
            }
        });

        // Items of the first half change and the last few of them go; the
        // second half appears and changes.
        std::atomic<int> writeFailures(0);
        std::vector<std::thread> writers;
        for (int writer = 0; writer < kWriters; ++writer)
        {
            // Writer 1 takes items 1, 5, 9 and so on, so no two threads touch the same key and the
            // versions of an item follow one another in order. The writer's number is captured by
            // value because the loop goes on changing it.
            writers.emplace_back([&, writer] {
                for (int index = writer; index < kItems; index += kWriters)
                {
                    if (index >= kItems / 2 && !store.StoreItem(*Version(index, 0)).Succeeded())
                        ++writeFailures;
                    for (int version = 1; version <= kVersions; ++version)
                    {
                        if (!store.UpdateItem(*Version(index, version - 1), *Version(index, version)).Succeeded())
                            ++writeFailures;
                    }
                    // Ten items go, 9, 19 and so on up to 99, each after its last version.
                    if (index % 10 == 9 && !store.RemoveItem(Version(index, 0)->Key()).Succeeded())
                        ++writeFailures;
                }
            });
        }
        for (std::thread& writer : writers)
            writer.join();
        EXPECT_EQ(0, writeFailures.load());

        TestSupport::RecordingItemConsumer stored;
        TestSupport::RecordingHandler reported;
        const JobPtr report = provider.ReportChildren(kRoot, SharedUnit(), stored, reported);
        ASSERT_TRUE(reported.WaitForCompletion());
        std::map<ItemKey, Common::WString> expected;
        for (const auto& item : stored.GetItems())
            expected[item->Key()] = item->DisplayedName();
        EXPECT_EQ(static_cast<std::size_t>(kItems - kItems / 10), expected.size());

        // The current items, then every update.
        const auto picture = [&] {
            std::map<ItemKey, boost::shared_ptr<const Qarn::Zel::Item>> items;
            for (const auto& item : current.GetItems())
                items[item->Key()] = item;
            for (const auto& entry : receiver.Picture())
                items[entry.first] = entry.second;
            // Erasing after the overlay gives the right picture only because no key is stored
            // again once it is removed.
            for (const TestSupport::RecordedUpdate& update : receiver.GetUpdates())
            {
                if (update.kind == TestSupport::RecordedUpdate::Disappeared)
                    items.erase(update.key);
            }
            return Names(items);
        };
        // 50 appearances, 400 changes and 10 removals make 460 calls.
        const int expectedCalls = kItems / 2 + kItems * kVersions + kItems / 10;
        // 500 rounds of 10 ms give the reader about five seconds to catch up; if that runs out,
        // the count below fails.
        for (int wait = 0; wait < 500 && receiver.GetCallCount() < expectedCalls; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop.store(true);
        reader.join();

        EXPECT_EQ(expectedCalls, receiver.GetCallCount());
        EXPECT_EQ(0, readFailures.load());
        EXPECT_EQ(expected, picture());
        for (const auto& entry : expected)
            EXPECT_EQ(u"v" + Number(kVersions), entry.second);
    }
}
