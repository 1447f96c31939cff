// Instance events on the event manager's threads: removals racing the
// initial pass, Cancel racing running calls, and the provider going while
// events arrive.
#include "providers/InstanceItemSamples.h"

#include "providers/instances/InstanceItemProvider.h"
#include "providers/instances/InstanceTracker.h"
#include "updates/RestrainedItemSet.h"

#include "support/RecordingUpdateConsumer.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
    using namespace InstanceItemSamples;
    using testing::ElementsAre;
    using testing::IsEmpty;

    typedef boost::shared_ptr<const EventManagement::Event> EventPtr;
    typedef std::auto_ptr<Qarn::Pvk::RestrainedItemSetProvider::EngineTemplate<Qarn::Pvk::UpdateNotifier>> EnginePtr;

    EnginePtr MakeEngine()
    {
        EnginePtr engine =
            Qarn::Pvk::RestrainedItemSetProvider::CreateEngine<Qarn::Pvk::UpdateNotifier>(Samples::Factory());
        EXPECT_TRUE(engine->RegisterItemType(*MachineAdapter::MachineType()).Succeeded());
        return engine;
    }

    // Drains every write, so what the store holds is final.
    void Destroy(EnginePtr& engine)
    {
        TestSupport::FinishWithin(std::chrono::seconds(20), [&engine] { engine.reset(); });
    }

    TEST(InstanceItemsConcurrencyTest, RemovalsRacingTheInitialPassLeaveNoGhost)
    {
        const std::uint32_t kCount = 150;
        for (int round = 0; round < 4; ++round)
        {
            Host::InstanceInventory inventory;
            std::vector<EventPtr> removals;
            for (std::uint32_t n = 1; n <= kCount; ++n)
            {
                const Instance vm = MakeInstance(n, Qarn::Pvk::kMachineInstanceType, u"vm");
                inventory.Add(vm);
                removals.push_back(Host::MakeInstanceRemovedEvent(vm));
            }
            Host::EventManager events;
            Host::InstanceManager manager(inventory);
            const std::unique_ptr<InstanceManagement::InstanceAccessor> accessor =
                InstanceManagement::CreateManagedInstanceAccessor(&manager);
            EnginePtr engine = MakeEngine();
            MachineAdapter adapter;

            // The host removes every instance as soon as the tracker listens,
            // while the tracker still writes what it read before.
            std::thread host([&]() {
                while (events.GetSubscribeCount() == 0)
                    std::this_thread::yield();
                events.PublishFromThreads(removals, 4);
            });
            boost::shared_ptr<Qarn::Pvk::InstanceTracker> tracker = Qarn::Pvk::CreateInstanceTracker(
                adapter, *accessor, &Samples::Factory(), events, engine->GetUpdateNotifier());
            host.join();

            const boost::shared_ptr<Qarn::Zel::ItemProvider> served = engine->GetItemProvider();
            tracker.reset();
            Destroy(engine);
            EXPECT_THAT(Children(*served, kParent), IsEmpty()) << "round " << round;
        }
    }

    TEST(InstanceItemsConcurrencyTest, CancelWaitsForTheCallsRunningOnOtherThreads)
    {
        HostSetup host;
        EnginePtr engine = MakeEngine();
        // Slow enough that Cancel meets calls inside the adapter.
        struct SlowAdapter : MachineAdapter
        {
            std::atomic<int> inside{0};

            std::auto_ptr<Qarn::Zel::Item> CreateItem(const Instance& instance) override
            {
                ++inside;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                std::auto_ptr<Qarn::Zel::Item> item = MachineAdapter::CreateItem(instance);
                --inside;
                return item;
            }
        };
        SlowAdapter adapter;
        boost::shared_ptr<Qarn::Pvk::InstanceTracker> tracker = Qarn::Pvk::CreateInstanceTracker(
            adapter, *host.accessor, &Samples::Factory(), host.events, engine->GetUpdateNotifier());
        const int initial = adapter.GetCreateCount();
        const EventPtr update = Host::MakeInstanceUpdateEvent(2, MakeInstance(1, 4, u"vm1"));

        std::atomic<bool> stop(false);
        std::atomic<int> calls(0);
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
        {
            threads.emplace_back([&]() {
                while (!stop.load())
                {
                    // As an event manager that does not wait would: the
                    // handler stays callable after Unsubscribe.
                    tracker->Handle(update);
                    ++calls;
                }
            });
        }
        while (calls.load() < 8)
            std::this_thread::yield();
        tracker->Cancel();
        EXPECT_EQ(0, adapter.inside.load()) << "a call still ran after Cancel returned";
        const int afterCancel = adapter.GetCreateCount();
        const int callsAtCancel = calls.load();
        while (calls.load() < callsAtCancel + 16)
            std::this_thread::yield();
        stop = true;
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(afterCancel, adapter.GetCreateCount()) << "events after Cancel do nothing";
        EXPECT_GT(afterCancel, initial);
        tracker.reset();
        Destroy(engine);
    }

    TEST(InstanceItemsConcurrencyTest, TheProviderDiesSafelyWhileFourThreadsPublish)
    {
        for (int round = 0; round < 5; ++round)
        {
            HostSetup host;
            // As a host that lets running calls finish before Unsubscribe
            // returns; what the tracker itself waits for is the test above.
            host.events.SetUnsubscribeWaits(true);
            MachineAdapter adapter;
            std::auto_ptr<Qarn::Zel::ItemProvider> provider =
                Qarn::Pvk::CreateInstanceItemProvider(adapter, *host.accessor, host.events, &Samples::Factory());
            std::vector<EventPtr> events;
            for (std::uint32_t n = 0; n < 200; ++n)
            {
                if (n % 3 == 2)
                    events.push_back(Host::MakeInstanceRemovedEvent(MakeInstance(n % 5, 4, u"vm")));
                else
                    events.push_back(Host::MakeInstanceUpdateEvent(1 + n % 2, MakeInstance(n % 5, 4, u"vm")));
            }
            std::thread publisher([&]() { host.events.PublishFromThreads(events, 4); });
            std::this_thread::sleep_for(std::chrono::milliseconds(2 + round));
            TestSupport::FinishWithin(std::chrono::seconds(20), [&]() { provider.reset(); });
            publisher.join();
            EXPECT_EQ(1U, host.events.GetUnsubscribeCount());
        }
    }

    // Inside the first appearance the set reports, waits for a removal that
    // the host hands the tracker on another thread.
    class WaitingConsumer : public TestSupport::RecordingUpdateConsumer
    {
    public:
        WaitingConsumer(Host::EventManager& events, const EventPtr& removal) : m_events(events), m_removal(removal)
        {
        }

        void ItemAppeared(std::auto_ptr<Qarn::Zel::Item>& item) override
        {
            RecordingUpdateConsumer::ItemAppeared(item);
            if (waited.exchange(true))
                return;
            std::thread host([this] { m_events.Publish(m_removal); });
            host.join();
        }

        std::atomic<bool> waited{false};

    private:
        Host::EventManager& m_events;
        const EventPtr m_removal;
    };

    // The initial pass writes vm1 first; the removal of vm3, handled while
    // the consumer of vm1's appearance waits, keeps vm3 out of the set.
    TEST(InstanceItemsConcurrencyTest, AConsumerThatWaitsForAnEventDuringTheInitialPassFinishes)
    {
        HostSetup host;
        EnginePtr engine = MakeEngine();
        const boost::shared_ptr<Qarn::Zel::ItemProvider> served = engine->GetItemProvider();
        TestSupport::RecordingItemConsumer current;
        std::auto_ptr<Qarn::Zel::ItemUpdateSubscription> subscription;
        TestSupport::RecordingHandler subscribed;
        const boost::shared_ptr<Async::Job> subscribe =
            served->SubscribeOnChildren(kParent, SharedUnit(), current, subscription, subscribed);
        ASSERT_TRUE(subscribed.WaitForCompletion());
        ASSERT_TRUE(subscribed.GetResult().Succeeded());
        WaitingConsumer consumer(host.events, Host::MakeInstanceRemovedEvent(MakeInstance(3, 4, u"vm3")));
        TestSupport::RecordingHandler read;
        const boost::shared_ptr<Async::Job> reading = subscription->ReadUpdates(consumer, read);

        MachineAdapter adapter;
        boost::shared_ptr<Qarn::Pvk::InstanceTracker> tracker;
        TestSupport::FinishWithin(std::chrono::seconds(20), [&]() {
            tracker = Qarn::Pvk::CreateInstanceTracker(
                adapter, *host.accessor, &Samples::Factory(), host.events, engine->GetUpdateNotifier());
        });
        if (!read.WaitForCompletion())
        {
            ADD_FAILURE() << "the read did not end";
            reading->Cancel();
            ASSERT_TRUE(read.WaitForCompletion());
        }
        EXPECT_TRUE(consumer.waited.load());
        tracker.reset();
        Destroy(engine);
        EXPECT_THAT(Children(*served, kParent), ElementsAre(u"vm1"));
    }
}
