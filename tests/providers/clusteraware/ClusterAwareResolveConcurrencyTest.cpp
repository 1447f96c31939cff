#include "providers/clusteraware/FailoverClusterAwareProvider.h"

#include "ClusterAwareDoubles.h"
#include "por/UnitCopy.h"
#include "por/UnitUtilities.h"
#include "support/AsyncDoubles.h"
#include "support/ItemStoreFixture.h"
#include "support/RecordingItemConsumers.h"
#include "support/RecordingPostOffice.h"
#include "support/ScopedAsyncService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using namespace ClusterAwareDoubles;
    using Qarn::Zel::ItemKey;

    typedef Common::WString WString;
    typedef std::auto_ptr<Por::Construction::Unit> UnitPtr;

    const int kResolves = 16;
    const int kRounds = 4;

    WString Number(int value)
    {
        const std::string text = (value < 10 ? "0" : "") + std::to_string(value);
        return WString(text.begin(), text.end());
    }

    UnitPtr Stored(const SharedUnit& cluster, Por::Construction::UnitFactory& factory)
    {
        UnitPtr copy = Por::Util::CopyUnit(*cluster, factory);
        Por::Util::AddNilTraitToProperty(*copy, Por::PropertyName("Key"), Por::PropertyName("PrimaryKey"), factory);
        return copy;
    }

    // Sixteen misses of the inner provider at once, its answers coming on
    // the pool's threads: each resolve reads the stored clusters on its own
    // and completes once with its own machine.
    TEST(ClusterAwareResolveConcurrencyTest, SixteenParallelMissesEachResolveTheirOwnMachine)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool, 4);
        TestSupport::ItemStoreFixture store;
        // Two clusters of eight machines each.
        for (int cluster = 0; cluster < 2; ++cluster)
        {
            std::vector<ClusterFixtures::ResourceRow> resources;
            for (int index = cluster * 8; index < cluster * 8 + 8; ++index)
                resources.push_back(
                    MachineResource(u"R" + Number(index), u"VM-" + Number(index), u"app-" + Number(index)));
            const SharedUnit unit = ClusterFixtures::Build(FailoverCluster(u"c" + Number(cluster), resources));
            ASSERT_TRUE(store.StoreUnit(*Stored(unit, store.GetFactory())).Succeeded());
        }
        TestSupport::RecordingPostOffice office(store.GetPostOffice());
        const boost::shared_ptr<ScriptedInnerProvider> inner(
            new ScriptedInnerProvider(ScriptedInnerProvider::Miss, &service.Get()));
        const std::auto_ptr<Qarn::Zel::ItemProvider> provider(
            Qarn::Pvk::CreateFailoverClusterAwareProvider(inner, &office, &store.GetFactory()));

        for (int round = 0; round < kRounds; ++round)
        {
            SCOPED_TRACE(round);
            std::vector<std::unique_ptr<TestSupport::RecordingHandler>> handlers;
            std::vector<std::unique_ptr<TestSupport::RecordingItemConsumer>> consumers;
            std::vector<JobPtr> jobs(kResolves);
            for (int index = 0; index < kResolves; ++index)
            {
                handlers.emplace_back(new TestSupport::RecordingHandler);
                consumers.emplace_back(new TestSupport::RecordingItemConsumer);
            }
            std::atomic<int> ready(0);
            std::vector<std::thread> threads;
            for (int index = 0; index < kResolves; ++index)
            {
                threads.emplace_back([&, index] {
                    ++ready;
                    while (ready.load() < kResolves)
                        std::this_thread::yield();
                    jobs[index] = provider->ResolveItem(ItemKey(u"vm-" + Number(index), "vok::vm::machine"),
                        SharedUnit(), *consumers[index], *handlers[index]);
                });
            }
            for (std::thread& thread : threads)
                thread.join();
            for (int index = 0; index < kResolves; ++index)
            {
                SCOPED_TRACE(index);
                ASSERT_TRUE(handlers[index]->WaitForCompletion());
                EXPECT_TRUE(handlers[index]->GetResult().Succeeded());
                const std::vector<boost::shared_ptr<const Qarn::Zel::Item>> items = consumers[index]->GetItems();
                ASSERT_EQ(items.size(), 1U);
                EXPECT_EQ(items[0]->Key(), ItemKey(u"vm-" + Number(index), "vok::vm::machine"));
                EXPECT_EQ(items[0]->DisplayedName(), u"app-" + Number(index));
            }
            EXPECT_TRUE(service->WaitIdle());
            for (int index = 0; index < kResolves; ++index)
                EXPECT_EQ(handlers[index]->GetCount(), 1);
        }
        EXPECT_EQ(office.GetRequestCount(), static_cast<std::size_t>(kResolves * kRounds));
    }
}
