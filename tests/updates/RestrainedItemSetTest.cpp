#include "updates/UpdateSamples.h"

#include "async/Work.h"
#include "items/ItemType.h"
#include "updates/RestrainedItemSet.h"
#include "updates/UpdateRecords.h"

#include "support/AsyncDoubles.h"
#include "support/BoundedWait.h"
#include "support/RecordingItemConsumers.h"
#include "support/ScopedAsyncService.h"

#include <gmock/gmock.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using namespace UpdateSamples;

    using Qarn::Pvk::RewriteItem;
    using Qarn::Pvk::UpdateNotifier;
    using Qarn::Pvk::VersionedUpdateNotifier;
    using testing::ElementsAre;
    using testing::UnorderedElementsAre;

    namespace Engines = Qarn::Pvk::RestrainedItemSetProvider;

    typedef boost::shared_ptr<Qarn::Zel::ItemProvider> ProviderHandle;

    const ItemKey kRoot = Key(u"root", "vok::t");

    class RewriteParentless : public RewriteItem
    {
    public:
        RewriteParentless(const Common::Guid& itemID, ItemPtr item) : RewriteItem(itemID, item, Factory()) {}

        bool AllowsNoParents() const override { return true; }
    };

    void Rewrite(UpdateNotifier& notifier, std::uint8_t id, ItemPtr item)
    {
        const RewriteItem record(ItemID(id), item, Factory());
        notifier.Notify(record);
    }

    // The engine's destructor waits for the writes; bounded, so a hang fails.
    template <class E>
    void Destroy(E& engine)
    {
        TestSupport::FinishWithin(std::chrono::seconds(10), [&engine] { engine.reset(); });
    }

    std::vector<Common::WString> Children(const ProviderHandle& provider, const ItemKey& parent)
    {
        TestSupport::RecordingItemConsumer consumer;
        TestSupport::RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job = provider->ReportChildren(parent, SharedUnit(), consumer, handler);
        EXPECT_TRUE(handler.WaitForCompletion());
        EXPECT_TRUE(handler.GetResult().Succeeded());
        return consumer.PathElements();
    }

    int Resolved(const ProviderHandle& provider, const ItemKey& key)
    {
        TestSupport::RecordingItemConsumer consumer;
        TestSupport::RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job = provider->ResolveItem(key, SharedUnit(), consumer, handler);
        EXPECT_TRUE(handler.WaitForCompletion());
        return consumer.GetCallCount();
    }

    TEST(RestrainedItemSet, ARegisteredTypeIsReported)
    {
        std::auto_ptr<Engines::EngineTemplate<UpdateNotifier>> engine =
            Engines::CreateEngine<UpdateNotifier>(Factory());
        EXPECT_TRUE(engine->RegisterItemType(Qarn::Zel::ItemType("vok::t", false, UnitPtr())).Succeeded());
        TestSupport::RecordingTypeProcessor processor;
        TestSupport::RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job = engine->GetItemProvider()->ReportProvidedTypes(processor, handler);
        ASSERT_TRUE(handler.WaitForCompletion());
        EXPECT_TRUE(handler.GetResult().Succeeded());
        EXPECT_THAT(processor.IDs(), ElementsAre("vok::t"));
        Destroy(engine);
    }

    TEST(RestrainedItemSet, AKeptProviderServesWhatTheStorageRuleLetIn)
    {
        std::auto_ptr<Engines::EngineTemplate<UpdateNotifier>> engine =
            Engines::CreateEngine<UpdateNotifier>(Factory());
        UpdateNotifier& notifier = engine->GetUpdateNotifier();
        Rewrite(notifier, 1U, MakeItem(kA, u"a", {kRoot}));
        Rewrite(notifier, 2U, MakeItem(kB, u"b"));
        const RewriteParentless parentless(ItemID(3U), MakeItem(kC, u"c"));
        notifier.Notify(parentless);
        Rewrite(notifier, 4U, MakeItem(Key(u"d", "vok::t"), u"d", {kRoot}));
        notifier.Remove(ItemID(4U));
        // Many writes still running when the engine goes: it waits for them
        // all, and the provider handle keeps the store answering after it.
        for (std::uint8_t id = 10U; id < 60U; ++id)
            Rewrite(notifier, id,
                MakeItem(Key(u"n" + Common::WString(1U, char16_t(u'A' + id - 10U)), "vok::t"), u"n", {kB}));
        const ProviderHandle provider = engine->GetItemProvider();
        Destroy(engine);

        EXPECT_THAT(Children(provider, kRoot), ElementsAre(u"a"));
        EXPECT_EQ(Children(provider, kB).size(), 50U);
        EXPECT_EQ(Resolved(provider, kC), 1) << "stored without parents";
        EXPECT_EQ(Resolved(provider, kB), 0) << "not stored without parents";
    }

    TEST(RestrainedItemSet, TheVersionedKindForgetsOutdatedItems)
    {
        std::auto_ptr<Engines::EngineTemplate<VersionedUpdateNotifier>> engine =
            Engines::CreateEngine<VersionedUpdateNotifier>(Factory());
        VersionedUpdateNotifier& notifier = engine->GetUpdateNotifier();
        {
            ItemPtr first = MakeItem(kA, u"a", {kRoot});
            const RewriteItem a(ItemID(1U), first, Factory());
            notifier.Notify(a, 1U);
            ItemPtr second = MakeItem(kB, u"b", {kRoot});
            const RewriteItem b(ItemID(2U), second, Factory());
            notifier.Notify(b, 2U);
        }
        notifier.RemoveOutdated(2U);
        const ProviderHandle provider = engine->GetItemProvider();
        Destroy(engine);
        EXPECT_THAT(Children(provider, kRoot), ElementsAre(u"b"));
    }

    TEST(RestrainedItemSet, RegisteringATypeOnTheOnlyPoolThreadDoesNotDeadlock)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool, 1U);
        std::auto_ptr<Engines::EngineTemplate<UpdateNotifier>> engine =
            Engines::CreateEngine<UpdateNotifier>(Factory());
        Engines::EngineTemplate<UpdateNotifier>& target = *engine;
        Common::Error registered(0U, 1U, "not run");
        auto run = [&target, &registered]() {
            registered = target.RegisterItemType(Qarn::Zel::ItemType("vok::t", false, UnitPtr()));
            return Common::Error();
        };
        Async::WorkAdaptor<decltype(run)> work(run);
        TestSupport::RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job = service->Execute(work, handler);
        ASSERT_TRUE(handler.WaitForCompletion(10000));
        EXPECT_TRUE(registered.Succeeded());
        Destroy(engine);
    }
}
