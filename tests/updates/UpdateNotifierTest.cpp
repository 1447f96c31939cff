#include "updates/UpdateSamples.h"

#include "items/ItemUnits.h"
#include "updates/ObjectWriter.h"
#include "updates/UpdateNotifier.h"
#include "updates/UpdateRecords.h"

#include "support/BoundedWait.h"
#include "support/RecordingObjectRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using namespace UpdateSamples;

    using Qarn::Pvk::ConsolidateItem;
    using Qarn::Pvk::DmlBasedUpdateNotifier;
    using Qarn::Pvk::ObjectWriter;
    using Qarn::Pvk::RewriteItem;
    using TestSupport::RecordingObjectRegistry;

    typedef RecordingObjectRegistry::Operation Operation;

    // A record whose items stay stored without parents, as instance items do.
    class RewriteParentless : public RewriteItem
    {
    public:
        RewriteParentless(const Common::Guid& itemID, ItemPtr item) : RewriteItem(itemID, item, Factory()) {}

        bool AllowsNoParents() const override { return true; }
    };

    // The registry outlives the writer, which outlives the notifier.
    struct NotifierSetup
    {
        NotifierSetup()
            : writer(new ObjectWriter(registry, Factory())), notifier(new DmlBasedUpdateNotifier(*writer, Factory()))
        {
        }

        ~NotifierSetup()
        {
            notifier.reset();
            TestSupport::FinishWithin(std::chrono::seconds(10), [this] { writer.reset(); });
        }

        void Rewrite(std::uint8_t id, ItemPtr item, std::uint32_t version = 0U)
        {
            const RewriteItem record(ItemID(id), item, Factory());
            Versioned().Notify(record, version);
        }

        void Consolidate(std::uint8_t id, ItemPtr item)
        {
            const ConsolidateItem record(ItemID(id), item, Factory());
            Plain().Notify(record);
        }

        Qarn::Pvk::UpdateNotifier& Plain() { return *notifier; }
        Qarn::Pvk::VersionedUpdateNotifier& Versioned() { return *notifier; }

        // Every write since the last call: "register <item>", "update <key>"
        // or "unregister <key>".
        std::vector<std::string> Writes()
        {
            const std::vector<RecordingObjectRegistry::Call> calls = registry.Calls();
            std::vector<std::string> writes;
            for (std::size_t i = seen; i < calls.size(); ++i)
            {
                const RecordingObjectRegistry::Call& call = calls[i];
                if (call.operation == Operation::Register)
                    writes.push_back("register " + ItemText(*Qarn::Zel::UnitToItem(*call.object, Factory())));
                else
                    writes.push_back(std::string(call.operation == Operation::Update ? "update " : "unregister ") +
                        KeyText(Qarn::Zel::DeserializeItemKey(*call.key)));
            }
            seen = calls.size();
            return writes;
        }

        RecordingObjectRegistry registry;
        std::auto_ptr<ObjectWriter> writer;
        std::auto_ptr<DmlBasedUpdateNotifier> notifier;
        std::size_t seen = 0U;
    };

    typedef std::vector<std::string> Writes;

    const ItemKey kRoot = Key(u"root", "vok::t");
    const ItemKey kA2 = Key(u"a2", "vok::t");

    std::string Registered(const ItemKey& key, const Common::WString& path, const Keys& parents)
    {
        return "register " + ItemText(*MakeItem(key, path, parents));
    }

    TEST(UpdateNotifier, AConsolidatedItemIsRegisteredOnceItHasAParent)
    {
        NotifierSetup s;
        s.Consolidate(1U, MakeItem(kA, u"a"));
        EXPECT_EQ(s.Writes(), Writes());
        s.Consolidate(1U, MakeItem(ItemKey(), u"", {kRoot}));
        EXPECT_EQ(s.Writes(), Writes({Registered(kA, u"a", {kRoot})}));
    }

    TEST(UpdateNotifier, AnUpdateThatChangesNothingWritesNothing)
    {
        NotifierSetup s;
        s.Rewrite(1U, MakeItem(kA, u"a", {kRoot}));
        s.Writes();
        s.Rewrite(1U, MakeItem(kA, u"a", {kRoot}));
        EXPECT_EQ(s.Writes(), Writes());
        s.Rewrite(1U, MakeItem(kA, u"renamed", {kRoot}));
        EXPECT_EQ(s.Writes(), Writes({"update " + KeyText(kA)}));
        // Losing its last parent takes the item out of the store.
        s.Rewrite(1U, MakeItem(kA, u"renamed"));
        EXPECT_EQ(s.Writes(), Writes({"unregister " + KeyText(kA)}));
    }

    TEST(UpdateNotifier, AKeyChangeStripsTheOldKeyFromTheOthersFirst)
    {
        NotifierSetup s;
        s.Rewrite(1U, MakeItem(kA, u"a", {kRoot}));
        s.Rewrite(2U, MakeItem(kB, u"b", {kA}));
        s.Rewrite(3U, MakeItem(kC, u"c", {kA, kRoot}));
        s.Writes();
        s.Rewrite(1U, MakeItem(kA2, u"a", {kRoot}));
        // One composite, in map order of the others, then the old key goes
        // and the new item comes: nobody is re-parented to the new key.
        EXPECT_EQ(s.Writes(),
            Writes({"unregister " + KeyText(kB), "update " + KeyText(kC), "unregister " + KeyText(kA),
                Registered(kA2, u"a", {kRoot})}));
        s.Rewrite(3U, MakeItem(kC, u"c", {kRoot}));
        EXPECT_EQ(s.Writes(), Writes()) << "the stripped parent list is what the generator keeps";
    }

    TEST(UpdateNotifier, RemovingAParentUpdatesItsChildrenBeforeItGoes)
    {
        NotifierSetup s;
        s.Rewrite(1U, MakeItem(kB, u"b", {kA, kRoot}));
        s.Rewrite(2U, MakeItem(kA, u"a", {kRoot}));
        s.Rewrite(3U, MakeItem(kC, u"c", {kA}));
        s.Writes();
        s.Plain().Remove(ItemID(2U));
        EXPECT_EQ(
            s.Writes(), Writes({"update " + KeyText(kB), "unregister " + KeyText(kC), "unregister " + KeyText(kA)}));
        // The entry is gone: a second removal and an unknown ID do nothing.
        s.Plain().Remove(ItemID(2U));
        s.Plain().Remove(ItemID(9U));
        EXPECT_EQ(s.Writes(), Writes());
    }

    TEST(UpdateNotifier, AParentlessItemIsStoredUnderAFlagThatAllowsIt)
    {
        NotifierSetup s;
        const RewriteParentless alone(ItemID(1U), MakeItem(kA, u"a"));
        s.Plain().Notify(alone);
        EXPECT_EQ(s.Writes(), Writes({Registered(kA, u"a", {})}));

        // Under a parent, the cascade of that parent's removal unregisters
        // it: the records it makes allow no parentless items.
        s.Rewrite(2U, MakeItem(kRoot, u"root", {kC}));
        const RewriteParentless child(ItemID(3U), MakeItem(kB, u"b", {kRoot}));
        s.Plain().Notify(child);
        s.Writes();
        s.Plain().Remove(ItemID(2U));
        EXPECT_EQ(s.Writes(), Writes({"unregister " + KeyText(kB), "unregister " + KeyText(kRoot)}));
    }

    TEST(UpdateNotifier, RemoveOutdatedForgetsTheItemsOfOlderFeeds)
    {
        NotifierSetup s;
        s.Rewrite(1U, MakeItem(kA, u"a", {kRoot}), 1U);
        s.Rewrite(2U, MakeItem(kB, u"b", {kRoot}), 2U);
        s.Rewrite(3U, MakeItem(kC, u"c", {kRoot}), 1U);
        s.Writes();
        s.Versioned().RemoveOutdated(0U);
        EXPECT_EQ(s.Writes(), Writes());
        s.Versioned().RemoveOutdated(2U);
        EXPECT_EQ(s.Writes(), Writes({"unregister " + KeyText(kA), "unregister " + KeyText(kC)}));
        s.Versioned().RemoveOutdated(2U);
        EXPECT_EQ(s.Writes(), Writes());
    }

    TEST(UpdateNotifier, AnUnchangedVersionedNotifyStillStampsTheItem)
    {
        NotifierSetup s;
        s.Rewrite(1U, MakeItem(kA, u"a", {kRoot}), 1U);
        s.Rewrite(1U, MakeItem(kA, u"a", {kRoot}), 2U);
        s.Writes();
        s.Versioned().RemoveOutdated(2U);
        EXPECT_EQ(s.Writes(), Writes());
        s.Versioned().RemoveOutdated(3U);
        EXPECT_EQ(s.Writes(), Writes({"unregister " + KeyText(kA)}));
    }

    TEST(CommandGenerator, RemovingAnUnstoredItemStillStripsItsKey)
    {
        // Its key leaves the others' parents; the unregister it ends with
        // fails in the store and is only traced.
        NotifierSetup s;
        s.Rewrite(1U, MakeItem(kA, u"a"));
        s.Rewrite(2U, MakeItem(kB, u"b", {kA, kRoot}));
        s.Writes();
        s.Plain().Remove(ItemID(1U));
        EXPECT_EQ(s.Writes(), Writes({"update " + KeyText(kB), "unregister " + KeyText(kA)}));
    }

    TEST(CommandGenerator, ACascadeVisitsTheChildrenInMapOrder)
    {
        NotifierSetup s;
        s.Rewrite(9U, MakeItem(kA, u"a", {kRoot}));
        const ItemKey kD5 = Key(u"d5", "vok::t");
        const ItemKey kD6 = Key(u"d6", "vok::t");
        const ItemKey kD7 = Key(u"d7", "vok::t");
        // Told last to first, one listing the parent twice.
        s.Rewrite(7U, MakeItem(kD7, u"d", {kA, kRoot}));
        s.Rewrite(6U, MakeItem(kD6, u"d", {kA, kRoot, kA}));
        s.Rewrite(5U, MakeItem(kD5, u"d", {kRoot, kA}));
        s.Writes();
        s.Plain().Remove(ItemID(9U));
        EXPECT_EQ(s.Writes(),
            Writes({"update " + KeyText(kD5), "update " + KeyText(kD6), "update " + KeyText(kD7),
                "unregister " + KeyText(kA)}));
    }

    TEST(CommandGenerator, ACascadeSeesTheParentListsAsTheyAreNow)
    {
        NotifierSetup s;
        const ItemKey kD = Key(u"d", "vok::t");
        const ItemKey kE = Key(u"e", "vok::t");
        const ItemKey kE2 = Key(u"e2", "vok::t");
        s.Rewrite(1U, MakeItem(kA, u"a", {kRoot}));
        s.Rewrite(2U, MakeItem(kB, u"b", {kRoot}));
        s.Rewrite(3U, MakeItem(kC, u"c", {kA, kRoot}));
        s.Rewrite(3U, MakeItem(kC, u"c", {kB, kRoot}));
        s.Writes();
        s.Plain().Remove(ItemID(1U));
        EXPECT_EQ(s.Writes(), Writes({"unregister " + KeyText(kA)})) << "moved away from the parent";
        s.Plain().Remove(ItemID(2U));
        EXPECT_EQ(s.Writes(), Writes({"update " + KeyText(kC), "unregister " + KeyText(kB)})) << "moved to it";

        s.Rewrite(4U, MakeItem(kD, u"d", {kRoot}));
        s.Rewrite(5U, MakeItem(kE, u"e", {kD}));
        s.Rewrite(5U, MakeItem(kE2, u"e", {kD}));
        s.Rewrite(6U, MakeItem(kA, u"a", {kD}));
        s.Plain().Remove(ItemID(6U));
        s.Writes();
        s.Plain().Remove(ItemID(4U));
        EXPECT_EQ(s.Writes(), Writes({"unregister " + KeyText(kE2), "unregister " + KeyText(kD)}))
            << "a changed key is listed under its parents still; a removed child is gone";
    }

    TEST(CommandGenerator, RemoveOutdatedCascadesThroughItemsItRemovesLater)
    {
        NotifierSetup s;
        s.Rewrite(1U, MakeItem(kA, u"a", {kRoot}), 1U);
        s.Rewrite(2U, MakeItem(kB, u"b", {kA}), 1U);
        s.Rewrite(3U, MakeItem(kC, u"c", {kA, kRoot}), 2U);
        s.Writes();
        s.Versioned().RemoveOutdated(2U);
        // The child that lost its parent is still removed in its own turn.
        EXPECT_EQ(s.Writes(),
            Writes({"unregister " + KeyText(kB), "update " + KeyText(kC), "unregister " + KeyText(kA),
                "unregister " + KeyText(kB)}));
    }

    // Fails to make its first item; then tells which path the generator took.
    class MakingFails : public Qarn::Pvk::UpdateBase
    {
    public:
        explicit MakingFails(std::uint8_t id) : UpdateBase(ItemID(id), Factory()) {}

        ItemPtr Apply(const Qarn::Zel::Item& current) const override
        {
            applied = true;
            return current.Clone();
        }
        ItemPtr MakeNewItem() const override
        {
            if (fail)
                throw std::runtime_error("no item");
            made = true;
            return MakeItem(kB, u"b", {kRoot});
        }

        bool fail = true;
        mutable bool applied = false;
        mutable bool made = false;
    };

    TEST(CommandGenerator, AnEntryWithoutAnItemGetsAPlaceholderInACascade)
    {
        NotifierSetup s;
        s.Rewrite(1U, MakeItem(kA, u"a", {kRoot}));
        MakingFails update(2U);
        EXPECT_THROW(s.Plain().Notify(update), std::runtime_error);
        s.Plain().Remove(ItemID(1U));
        update.fail = false;
        s.Plain().Notify(update);
        EXPECT_TRUE(update.applied);
        EXPECT_FALSE(update.made);
    }
}
