#include "updates/RestrainedItemSet.h"
#include "updates/UpdateNotifier.h"
#include "updates/UpdateRecords.h"

#include "items/ReadOnlyItem.h"
#include "por/InMemoryUnitFactory.h"

#include "support/AsyncDoubles.h"
#include "support/BoundedWait.h"
#include "support/RecordingItemConsumers.h"
#include "support/RecordingUpdateConsumer.h"
#include "support/ScopedAsyncService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    using Qarn::Pvk::RewriteItem;
    using Qarn::Pvk::UpdateNotifier;
    using Qarn::Zel::ItemKey;

    namespace Engines = Qarn::Pvk::RestrainedItemSetProvider;

    typedef std::auto_ptr<Qarn::Zel::Item> ItemPtr;

    Por::Construction::UnitFactory& Factory() { return Por::Construction::GetDefaultUnitFactory(); }

    const ItemKey kRoot(u"root", "vok::t");

    Common::Guid ItemID(int n)
    {
        Common::Guid id = {};
        id.Data1 = static_cast<std::uint32_t>(n + 1);
        return id;
    }

    ItemKey KeyOf(int n) { return ItemKey(Common::WString(u"item") + char16_t(u'0' + n), "vok::t"); }

    ItemPtr MakeItem(int n, char16_t version, bool underRoot)
    {
        return ItemPtr(new Qarn::Zel::ReadOnlyItem(KeyOf(n), Common::WString(1U, version),
            underRoot ? std::vector<ItemKey>{kRoot} : std::vector<ItemKey>(), u"shown",
            std::auto_ptr<Por::View::Unit>()));
    }

    // Changes nothing, but reads the generator's current item under its lock.
    class Probe : public Qarn::Pvk::UpdateBase
    {
    public:
        explicit Probe(int n) : UpdateBase(ItemID(n), Factory()) {}

        ItemPtr Apply(const Qarn::Zel::Item& current) const override
        {
            seen = current.Clone();
            return current.Clone();
        }
        ItemPtr MakeNewItem() const override
        {
            return ItemPtr(new Qarn::Zel::ReadOnlyItem(ItemKey(), u"", {}, u"", std::auto_ptr<Por::View::Unit>()));
        }

        mutable ItemPtr seen;
    };

    // Key text and path element of every stored item.
    typedef std::map<std::string, Common::WString> View;

    std::string Text(const ItemKey& key) { return std::string(key.LocalID.begin(), key.LocalID.end()); }

    // Holds each command a little before it starts: were the commands not
    // started in the order the generator decided them, another call's writes
    // could start in between.
    void DelayTheStart()
    {
        thread_local std::mt19937 random(std::hash<std::thread::id>()(std::this_thread::get_id()));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000U));
    }

    struct DelayedStarts
    {
        DelayedStarts() { Qarn::Pvk::Testing::SetBeforeCommandStart(&DelayTheStart); }
        ~DelayedStarts() { Qarn::Pvk::Testing::SetBeforeCommandStart(nullptr); }
    };

    // Lets the threads into each burst together.
    class Barrier
    {
    public:
        explicit Barrier(int parties) : m_parties(parties), m_waiting(0), m_generation(0) {}

        void Wait()
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const int generation = m_generation;
            if (++m_waiting == m_parties)
            {
                m_waiting = 0;
                ++m_generation;
                m_released.notify_all();
                return;
            }
            m_released.wait(lock, [this, generation] { return m_generation != generation; });
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_released;
        const int m_parties;
        int m_waiting;
        int m_generation;
    };

    struct Script
    {
        int rounds;
        int ids;
        int steps;
        // 0: any ID at every step; otherwise the threads meet, then all
        // take this many steps on one ID, which no later burst touches.
        int burst;
    };

    void RunScripts(const Script& script)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool, 4U);
        const int kThreads = 6;
        for (int round = 0; round < script.rounds; ++round)
        {
            std::auto_ptr<Engines::EngineTemplate<UpdateNotifier>> engine =
                Engines::CreateEngine<UpdateNotifier>(Factory());
            UpdateNotifier& notifier = engine->GetUpdateNotifier();
            Barrier barrier(kThreads);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
            {
                threads.emplace_back([&notifier, &barrier, &script, t, round] {
                    std::mt19937 random(static_cast<std::uint32_t>(round * 100 + t));
                    for (int step = 0; step < script.steps; ++step)
                    {
                        if (script.burst != 0 && step % script.burst == 0)
                            barrier.Wait();
                        const int n = script.burst == 0 ? static_cast<int>(random() % script.ids)
                                                        : step / script.burst % script.ids;
                        const std::uint32_t action = random() % 4U;
                        if (action == 3U)
                        {
                            notifier.Remove(ItemID(n));
                            continue;
                        }
                        ItemPtr item = MakeItem(n, char16_t(u'a' + random() % 3U), action != 0U);
                        const RewriteItem record(ItemID(n), item, Factory());
                        notifier.Notify(record);
                    }
                });
            }
            for (std::thread& thread : threads)
                thread.join();

            View expected;
            for (int n = 0; n < script.ids; ++n)
            {
                const Probe probe(n);
                notifier.Notify(probe);
                if (probe.seen.get() && !probe.seen->Parents().empty())
                    expected[Text(probe.seen->Key())] = probe.seen->PathElement();
            }
            const boost::shared_ptr<Qarn::Zel::ItemProvider> provider = engine->GetItemProvider();
            TestSupport::FinishWithin(std::chrono::seconds(20), [&engine] { engine.reset(); });

            TestSupport::RecordingItemConsumer consumer;
            TestSupport::RecordingHandler handler;
            const boost::shared_ptr<Async::Job> job =
                provider->ReportChildren(kRoot, boost::shared_ptr<const Por::View::Unit>(), consumer, handler);
            ASSERT_TRUE(handler.WaitForCompletion());
            View stored;
            for (const boost::shared_ptr<const Qarn::Zel::Item>& item : consumer.GetItems())
                stored[Text(item->Key())] = item->PathElement();
            EXPECT_EQ(stored, expected) << "round " << round;
        }
    }

    TEST(RestrainedItemSetConcurrency, TheDrainedStoreHoldsWhatTheGeneratorStored) { RunScripts(Script{4, 2, 200, 0}); }

    // Every burst ends in calls that race for one ID; with the starts held
    // back, a write started by its own caller once the lock went would often
    // overtake.
    TEST(RestrainedItemSetConcurrency, WritesStartInTheGeneratorsOrderWhenStartsAreDelayed)
    {
        const DelayedStarts delayed;
        RunScripts(Script{2, 60, 120, 2});
    }

    // Records every update; the first appearance and the first
    // disappearance each run their reaction inside the consumer's call.
    class ReactingConsumer : public TestSupport::RecordingUpdateConsumer
    {
    public:
        void ItemAppeared(ItemPtr& item) override
        {
            RecordingUpdateConsumer::ItemAppeared(item);
            Once(onAppeared);
        }
        void ItemDisappeared(const std::pair<ItemKey, Qarn::Zel::ItemName>& item) override
        {
            RecordingUpdateConsumer::ItemDisappeared(item);
            Once(onDisappeared);
        }

        std::function<void()> onAppeared;
        std::function<void()> onDisappeared;
        int reactions = 0;

    private:
        void Once(std::function<void()>& reaction)
        {
            if (!reaction)
                return;
            const std::function<void()> run = reaction;
            reaction = nullptr;
            run();
            ++reactions;
        }
    };

    // An engine whose root's children are subscribed to, with a read
    // pending while the notifier is fed: the updates reach the consumer from
    // inside the writes they report.
    class SubscribedEngine
    {
    public:
        explicit SubscribedEngine(Host::ExecutionService::Mode mode)
            : m_service(mode, 4U),
              m_engine(Engines::CreateEngine<UpdateNotifier>(Factory())),
              notifier(m_engine->GetUpdateNotifier()),
              m_provider(m_engine->GetItemProvider())
        {
        }

        ~SubscribedEngine()
        {
            if (m_read)
            {
                m_read->Cancel();
                EXPECT_TRUE(m_readHandler.WaitForCompletion());
            }
        }

        void Rewrite(int id, ItemPtr item)
        {
            const RewriteItem record(ItemID(id), item, Factory());
            notifier.Notify(record);
        }

        void SubscribeAndRead(Qarn::Zel::ItemUpdateConsumer& consumer)
        {
            TestSupport::RecordingHandler subscribed;
            const boost::shared_ptr<Async::Job> job = m_provider->SubscribeOnChildren(
                kRoot, boost::shared_ptr<const Por::View::Unit>(), m_current, m_subscription, subscribed);
            ASSERT_TRUE(subscribed.WaitForCompletion());
            ASSERT_TRUE(subscribed.GetResult().Succeeded());
            m_read = m_subscription->ReadUpdates(consumer, m_readHandler);
        }

        // Once the read has delivered, the store as the writes leave it.
        View Drained()
        {
            EXPECT_TRUE(m_readHandler.WaitForCompletion());
            TestSupport::FinishWithin(std::chrono::seconds(20), [this] { m_engine.reset(); });
            TestSupport::RecordingItemConsumer consumer;
            TestSupport::RecordingHandler handler;
            const boost::shared_ptr<Async::Job> job =
                m_provider->ReportChildren(kRoot, boost::shared_ptr<const Por::View::Unit>(), consumer, handler);
            EXPECT_TRUE(handler.WaitForCompletion());
            View stored;
            for (const boost::shared_ptr<const Qarn::Zel::Item>& item : consumer.GetItems())
                stored[Text(item->Key())] = item->PathElement();
            return stored;
        }

    private:
        TestSupport::ScopedAsyncService m_service;
        std::auto_ptr<Engines::EngineTemplate<UpdateNotifier>> m_engine;

    public:
        UpdateNotifier& notifier;

    private:
        const boost::shared_ptr<Qarn::Zel::ItemProvider> m_provider;
        TestSupport::RecordingItemConsumer m_current;
        std::auto_ptr<Qarn::Zel::ItemUpdateSubscription> m_subscription;
        TestSupport::RecordingHandler m_readHandler;
        boost::shared_ptr<Async::Job> m_read;
    };

    const Host::ExecutionService::Mode kModes[] = {
        Host::ExecutionService::Mode::ThreadPool, Host::ExecutionService::Mode::Inline};

    // A key change is one composite: the old key goes, then the new one is
    // registered. A consumer that answers the old key's disappearance with
    // a removal of the item must see that removal written after the whole
    // composite, or the new key would outlive the removal.
    TEST(RestrainedItemSetConcurrency, AConsumerThatNotifiesFromInsideItsUpdateIsWrittenAfterWhatItSaw)
    {
        for (const Host::ExecutionService::Mode mode : kModes)
        {
            SubscribedEngine s(mode);
            s.Rewrite(0, MakeItem(1, u'a', true));
            ReactingConsumer consumer;
            consumer.onDisappeared = [&s] { s.notifier.Remove(ItemID(0)); };
            s.SubscribeAndRead(consumer);
            TestSupport::FinishWithin(std::chrono::seconds(20), [&s] { s.Rewrite(0, MakeItem(2, u'a', true)); });
            const View stored = s.Drained();
            EXPECT_EQ(1, consumer.reactions);
            EXPECT_EQ(stored, View()) << "mode " << static_cast<int>(mode);
        }
    }

    // The consumer holds the notifying thread until a Notify made on another
    // thread has returned.
    TEST(RestrainedItemSetConcurrency, AConsumerThatWaitsForANotifyOnAnotherThreadFinishes)
    {
        for (const Host::ExecutionService::Mode mode : kModes)
        {
            SubscribedEngine s(mode);
            ReactingConsumer consumer;
            consumer.onAppeared = [&s] {
                std::thread other([&s] { s.Rewrite(1, MakeItem(1, u'b', true)); });
                other.join();
            };
            s.SubscribeAndRead(consumer);
            TestSupport::FinishWithin(std::chrono::seconds(20), [&s] { s.Rewrite(0, MakeItem(0, u'a', true)); });
            const View stored = s.Drained();
            EXPECT_EQ(1, consumer.reactions);
            EXPECT_EQ(stored, (View{{"item0", u"a"}, {"item1", u"b"}})) << "mode " << static_cast<int>(mode);
        }
    }
}
