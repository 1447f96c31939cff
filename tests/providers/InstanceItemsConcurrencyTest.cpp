// Instance events on the event manager's threads: removals racing the
// initial pass, Cancel racing running calls, and the provider going while
// events arrive.
#include "providers/InstanceItemSamples.h"

#include "providers/instances/InstanceItemProvider.h"
#include "providers/instances/InstanceTracker.h"
#include "updates/RestrainedItemSet.h"

#include "async/SynchronizationCallback.h"
#include "support/AllocationFailure.h"
#include "support/RecordingUpdateConsumer.h"
#include "updates/UpdateNotifier.h"

#include <gmock/gmock.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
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

    // The order of a start whose writes another thread runs: that thread
    // handles an instance event and, about to start its own write, waits
    // until the start has queued its writes and is about to block for them.
    struct DrainedElsewhere
    {
        std::mutex lock;
        std::condition_variable changed;
        std::thread::id other;
        bool parked = false;
        bool released = false;
        // The command starts the other thread made, and whether the second
        // (the start's first write) runs out of memory.
        int otherStarts = 0;
        bool failTheStartsWrite = false;
        TestSupport::AllocationFailureInjector* failing = nullptr;

        void Release()
        {
            std::lock_guard<std::mutex> guard(lock);
            released = true;
            changed.notify_all();
        }

        static DrainedElsewhere* s_current;

        static void BeforeCommandStart()
        {
            DrainedElsewhere& order = *s_current;
            std::unique_lock<std::mutex> guard(order.lock);
            if (std::this_thread::get_id() != order.other)
                return;
            const int start = ++order.otherStarts;
            if (start == 1)
            {
                order.parked = true;
                order.changed.notify_all();
                order.changed.wait(guard, [&order] { return order.released; });
            }
            else if (start == 2 && order.failTheStartsWrite)
            {
                // Every allocation of this write fails, up to the next start.
                order.failing = new TestSupport::AllocationFailureInjector;
            }
            else if (order.failing)
            {
                delete order.failing;
                order.failing = nullptr;
            }
        }
    };

    DrainedElsewhere* DrainedElsewhere::s_current = nullptr;

    // Its first item is made once the other thread drains the notifier.
    class DrainedElsewhereAdapter : public MachineAdapter
    {
    public:
        DrainedElsewhereAdapter(DrainedElsewhere& order, Host::EventManager& events) : m_order(order), m_events(events)
        {
        }

        ~DrainedElsewhereAdapter() override
        {
            m_order.Release();
            if (m_other.joinable())
                m_other.join();
        }

        std::auto_ptr<Qarn::Zel::Item> CreateItem(const Instance& instance) override
        {
            if (!m_started.exchange(true))
            {
                m_other = std::thread([this] {
                    {
                        std::lock_guard<std::mutex> guard(m_order.lock);
                        m_order.other = std::this_thread::get_id();
                    }
                    otherResults = m_events.Publish(
                        Host::MakeInstanceUpdateEvent(1, MakeInstance(5, Qarn::Pvk::kMachineInstanceType, u"vm5")));
                });
                std::unique_lock<std::mutex> guard(m_order.lock);
                m_order.changed.wait(guard, [this] { return m_order.parked; });
            }
            return MachineAdapter::CreateItem(instance);
        }

        void JoinOther()
        {
            m_order.Release();
            m_other.join();
        }

        std::vector<Common::Error> otherResults;

    private:
        DrainedElsewhere& m_order;
        Host::EventManager& m_events;
        std::atomic<bool> m_started{false};
        std::thread m_other;
    };

    // Lets the other thread go once the start is about to block.
    class ReleaseBeforeBlocking : public Async::ScopedSynchronizationCallback
    {
    public:
        explicit ReleaseBeforeBlocking(DrainedElsewhere& order) : m_order(order) {}

        // The waits of the start before the other thread parks (its types'
        // registration) let nothing go.
        bool Synchronize(std::uint32_t) override
        {
            std::lock_guard<std::mutex> guard(m_order.lock);
            if (m_order.parked)
            {
                m_order.released = true;
                m_order.changed.notify_all();
            }
            return false;
        }

    private:
        DrainedElsewhere& m_order;
    };

    // The start's writes are queued while an instance event's thread drains
    // the notifier: the start still returns only once they are stored, and
    // when one fails for want of memory, the start fails with it and the
    // event's thread hears nothing of it.
    TEST(InstanceItemsConcurrencyTest, AStartAwaitsItsWritesThatAnotherThreadRuns)
    {
        for (const bool failing : {false, true})
        {
            SCOPED_TRACE(failing ? "the start's first write runs out of memory" : "all writes succeed");
            HostSetup host;
            DrainedElsewhere order;
            order.failTheStartsWrite = failing;
            DrainedElsewhere::s_current = &order;
            Qarn::Pvk::Testing::SetBeforeCommandStart(&DrainedElsewhere::BeforeCommandStart);
            DrainedElsewhereAdapter adapter(order, host.events);
            std::auto_ptr<Qarn::Zel::ItemProvider> provider;
            bool threwOutOfMemory = false;
            std::vector<Common::WString> storedOnReturn;
            TestSupport::FinishWithin(std::chrono::seconds(20), [&]() {
                const ReleaseBeforeBlocking release(order);
                try
                {
                    provider = Qarn::Pvk::CreateInstanceItemProvider(
                        adapter, *host.accessor, host.events, &Samples::Factory());
                }
                catch (const std::bad_alloc&)
                {
                    threwOutOfMemory = true;
                }
                catch (const Common::Error& error)
                {
                    threwOutOfMemory = error.GetCode() == Common::kOutOfMemoryCode;
                }
                // Before the other thread may go on, where it still waits.
                if (provider.get())
                    storedOnReturn = Children(*provider, kParent);
            });
            adapter.JoinOther();
            Qarn::Pvk::Testing::SetBeforeCommandStart(nullptr);
            DrainedElsewhere::s_current = nullptr;

            EXPECT_EQ(order.otherStarts, 3) << "the event's thread started the start's two writes";
            EXPECT_EQ(order.failing, nullptr);
            EXPECT_THAT(adapter.otherResults, ElementsAre(testing::Property(&Common::Error::Succeeded, true)));
            if (failing)
            {
                EXPECT_TRUE(threwOutOfMemory);
                EXPECT_FALSE(provider.get());
                EXPECT_THAT(host.events.GetSubscriptions(), IsEmpty());
            }
            else
            {
                EXPECT_FALSE(threwOutOfMemory);
                ASSERT_TRUE(provider.get());
                EXPECT_THAT(storedOnReturn, testing::IsSupersetOf({Common::WString(u"vm1"), Common::WString(u"vm3")}));
            }
            provider.reset();
        }
    }
}
