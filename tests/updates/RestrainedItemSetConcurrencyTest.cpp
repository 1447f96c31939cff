#include "updates/RestrainedItemSet.h"
#include "updates/UpdateRecords.h"

#include "items/ReadOnlyItem.h"
#include "por/InMemoryUnitFactory.h"

#include "support/AsyncDoubles.h"
#include "support/BoundedWait.h"
#include "support/RecordingItemConsumers.h"
#include "support/ScopedAsyncService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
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

    TEST(RestrainedItemSetConcurrency, TheDrainedStoreHoldsWhatTheGeneratorStored)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool, 4U);
        const int kIDs = 2;
        const int kThreads = 6;
        const int kSteps = 200;
        for (int round = 0; round < 4; ++round)
        {
            std::auto_ptr<Engines::EngineTemplate<UpdateNotifier>> engine =
                Engines::CreateEngine<UpdateNotifier>(Factory());
            UpdateNotifier& notifier = engine->GetUpdateNotifier();
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
            {
                threads.emplace_back([&notifier, t, round] {
                    std::mt19937 random(static_cast<std::uint32_t>(round * 100 + t));
                    for (int step = 0; step < kSteps; ++step)
                    {
                        const int n = static_cast<int>(random() % kIDs);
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
            for (int n = 0; n < kIDs; ++n)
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
}
