#include "providers/folders/VirtualFoldersProviderAddOn.h"

#include "common/MessageCatalogue.h"
#include "core/EntryPoints.h"
#include "core/ComponentLocator.h"
#include "items/ItemProviderAddOn.h"
#include "items/ItemType.h"
#include "items/human/ResolutionTraits.h"
#include "por/InMemoryUnitFactory.h"
#include "por/TypedAccess.h"
#include "por/UnitUtilities.h"
#include "providers/base/InventoryConstants.h"
#include "providers/base/RootKeyProvider.h"
#include "standins/HostContext.h"
#include "standins/Registrar.h"
#include "standins/RootKeyProvider.h"
#include "standins/UnitFactoryProvider.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"
#include "support/RecordingItemConsumers.h"
#include "support/TraceCapture.h"

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
    using Qarn::Zel::Item;
    using Qarn::Zel::ItemKey;
    using Qarn::Zel::ItemProvider;
    using Qarn::Zel::ItemProviderAddOn;
    using testing::ElementsAre;
    using testing::UnorderedElementsAre;
    using TestSupport::CatalogueMessageIs;
    using TestSupport::ErrorIs;

    typedef boost::shared_ptr<const Item> ItemHandle;

    const ItemKey kRootKey(u"host-root", "kos::root");
    // The lower-case "4e7a" matters: PathElement is expected to keep this spelling, while
    // GuidToString prints the same identifier with "4E7A" in TypesGoInByteOrderBeforeAnyItem.
    const Common::WString kMachinesRootId = u"21D50E40-6A05-4e7a-91C1-944C1330C693";
    const Common::WString kAllMachinesId = u"715B0624-FA27-46e5-A2E0-2D30B797775A";
    const Common::WString kHostsAndClustersId = u"3DEE1443-C0EA-4607-832E-29F80D1AA38F";
    const Common::WString kWorkstationsId = u"0A5C51B9-8BF4-4FF0-840C-753E0E12F6E7";
    const ItemKey kMachinesRootKey(kMachinesRootId, "vok::vm::machines_root");

    Por::Construction::UnitFactory& Factory() { return Por::Construction::GetDefaultUnitFactory(); }

    // Bits that choose what FolderHost offers. They combine by OR, so kBoth is 3 and 0 leaves both
    // out.
    enum Components : unsigned
    {
        kWithFactory = 1,
        kWithRootKeys = 2,
        kBoth = kWithFactory | kWithRootKeys
    };

    // Components 298 and 317, or a bare component where one is left out.
    struct FolderHost
    {
        // The two omissions differ. Without kWithFactory the component is registered but offers no
        // interface; without kWithRootKeys no component is added under that identifier at all. The
        // missing-component test thereby covers both ways a lookup can come to nothing.
        explicit FolderHost(unsigned components = kBoth) : factories(Factory()), rootKeys(kRootKey)
        {
            if (components & kWithFactory)
                host.Add(ComponentManagement::kUnitFactoryProviderComponentId,
                    std::unique_ptr<Host::UnitFactoryProvider>(new Host::UnitFactoryProvider(Factory())));
            else
                host.Add(ComponentManagement::kUnitFactoryProviderComponentId, std::make_unique<Host::Component>());
            if (components & kWithRootKeys)
                host.Add(Qarn::Pvk::kRootKeyProviderComponentId, std::make_unique<Host::Component>())
                    .Offer<Qarn::Pvk::RootKeyProviderComponent>(&rootKeys);
        }

        Host::UnitFactoryProvider factories;
        // The host gets the address of this member, so a FolderHost has to stay in place while its
        // host is in use. Being declared before host, it is also destroyed after it.
        Host::RootKeyProvider rootKeys;
        Host::HostContext host;
    };

    // The mode is fixed here, at creation; Start has no parameter for it, so testing the other
    // mode takes another add-on.
    std::auto_ptr<Core::Addon> MakeAddon(bool centralized)
    {
        std::auto_ptr<Core::Addon> addon;
        Qarn::Pvk::CreateVirtualFoldersProviderAddOn(addon, centralized);
        return addon;
    }

    // The string is the mangled name of a pointer to Qarn::Zel::ItemProviderAddOn, with the length
    // before each part (17 for the class name). Renaming the class or a namespace means changing
    // it here and in TheModuleRegistersItFirst, which checks the same cast for null before it uses
    // this helper.
    ItemProviderAddOn& Interface(Core::Addon& addon)
    {
        return *static_cast<ItemProviderAddOn*>(addon.Cast("PN4Qarn3Zel17ItemProviderAddOnE"));
    }

    // Makes the asynchronous report synchronous. The consumer and handler are locals that the job
    // works on, so the wait has to end before they go out of scope. Failures are reported with
    // EXPECT because the fatal ASSERT macros can't be used in a function that returns a value.
    std::vector<ItemHandle> Children(const ItemProvider& provider, const ItemKey& parent)
    {
        TestSupport::RecordingItemConsumer consumer;
        TestSupport::RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job =
            provider.ReportChildren(parent, boost::shared_ptr<const Por::View::Unit>(), consumer, handler);
        EXPECT_TRUE(handler.WaitForCompletion());
        EXPECT_TRUE(handler.GetResult().Succeeded());
        return consumer.GetItems();
    }

    struct TypeRow
    {
        std::string id;
        std::vector<std::string> parents;
        // "Proxiable" of the extensions: "absent", "true" or "false".
        std::string proxiable;
    };

    // Works like Children, but flattens each type into a TypeRow, so that a whole set can be
    // compared with one matcher.
    std::vector<TypeRow> ProvidedTypes(const ItemProvider& provider)
    {
        TestSupport::RecordingTypeProcessor processor;
        TestSupport::RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job = provider.ReportProvidedTypes(processor, handler);
        EXPECT_TRUE(handler.WaitForCompletion());
        EXPECT_TRUE(handler.GetResult().Succeeded());
        std::vector<TypeRow> rows;
        for (const auto& type : processor.GetTypes())
        {
            // A type may have no extensions, or extensions without this property. Both end as a
            // null flag and read as "absent", which keeps them apart from a stored false.
            const Por::View::Property* flag =
                type->Extensions() ? Por::Util::FindProperty(*type->Extensions(), "Proxiable") : nullptr;
            const std::string proxiable = !flag                  ? "absent"
                : Por::Util::GetUnitValue<bool>(flag->GetUnit()) ? "true"
                                                                 : "false";
            rows.push_back({type->ID(), type->ParentTypes(), proxiable});
        }
        return rows;
    }

    // The gmock matchers compare rows with this. It sits in the same namespace as TypeRow so that
    // argument-dependent lookup finds it from inside gmock; the same goes for PrintTo.
    bool operator==(const TypeRow& left, const TypeRow& right)
    {
        return left.id == right.id && left.parents == right.parents && left.proxiable == right.proxiable;
    }

    // Gives readable rows in failure messages. The proxiable text is not printed, so two rows that
    // differ only there look alike in the output.
    void PrintTo(const TypeRow& row, std::ostream* out) { *out << row.id << " (" << row.parents.size() << " parents)"; }

    // What a folder item shows the host.
    struct FolderRow
    {
        Common::WString pathElement;
        std::string type;
        Common::WString displayedName;
        bool hasData;
        std::int32_t routeType;
    };

    // Takes the type from the item's key, reduces the data to whether there is any, and reads the
    // route type through the human traits.
    FolderRow Row(const ItemHandle& item)
    {
        return {item->PathElement(), item->Key().ItemType, item->DisplayedName(), item->Data() != nullptr,
            Qarn::Human::ReadHumanRouteType(*item)};
    }

    // Compares field by field, so one run names every field that differs. The last two add the
    // folder type to the message, since a bare bool or number would not tell which folder failed.
    void ExpectRow(const FolderRow& row, const FolderRow& expected)
    {
        EXPECT_EQ(row.pathElement, expected.pathElement);
        EXPECT_EQ(row.type, expected.type);
        EXPECT_EQ(row.displayedName, expected.displayedName);
        EXPECT_EQ(row.hasData, expected.hasData) << row.type;
        EXPECT_EQ(row.routeType, expected.routeType) << row.type;
    }

    // Checks keys, texts, parents and types for both modes. The mode changes only the data and the
    // route type of the machines root and the all-machines folder.
    TEST(VirtualFoldersProviderAddOnTest, ServesTheFourFoldersInBothModes)
    {
        for (const bool centralized : {false, true})
        {
            SCOPED_TRACE(centralized ? "centralized" : "not centralized");
            FolderHost folders;
            std::auto_ptr<Core::Addon> addon = MakeAddon(centralized);
            ItemProvider* provider = nullptr;
            ASSERT_TRUE(Interface(*addon).Start(&folders.host, provider).IsEmpty());
            ASSERT_NE(provider, nullptr);

            // One folder hangs directly under the host's root. It carries data and route type -1
            // when centralized, and no data and 0 otherwise.
            const std::vector<ItemHandle> top = Children(*provider, kRootKey);
            ASSERT_EQ(top.size(), 1U);
            ExpectRow(Row(top[0]),
                {kMachinesRootId, "vok::vm::machines_root", u"Виртуальные машины", centralized, centralized ? -1 : 0});
            EXPECT_EQ(top[0]->Parents().size(), 1U);
            EXPECT_TRUE(top[0]->Parents()[0] == kRootKey);

            std::vector<ItemHandle> groups = Children(*provider, kMachinesRootKey);
            ASSERT_EQ(groups.size(), 3U);
            // The provider's order isn't relied on. Sorted by type, all_machines,
            // hosts_and_clusters and workstations land at 0, 1 and 2, and the checks below depend
            // on those indexes.
            std::sort(groups.begin(), groups.end(),
                [](const ItemHandle& a, const ItemHandle& b) { return a->Key().ItemType < b->Key().ItemType; });
            // The reverse of the machines root: data is here when not centralized, with route type
            // 1, and absent when centralized, with 0. In either mode exactly one of the four
            // folders has data.
            ExpectRow(Row(groups[0]),
                {kAllMachinesId, "vok::vm::all_machines", u"Все виртуальные машины", !centralized,
                    centralized ? 0 : 1});
            ExpectRow(
                Row(groups[1]), {kHostsAndClustersId, "vok::vm::hosts_and_clusters", u"Хосты и кластеры", false, 0});
            ExpectRow(Row(groups[2]), {kWorkstationsId, "vok::vm::workstations", u"Рабочие станции", false, 0});
            for (const ItemHandle& group : groups)
                EXPECT_TRUE(group->Parents() == std::vector<ItemKey>{kMachinesRootKey});
            // The group keys published by these functions have to stay equal to the keys of the
            // items served, so a changed identifier or type must be changed in both.
            EXPECT_TRUE(groups[0]->Key() == Qarn::Pvk::GetAllMachinesGroupKey());
            EXPECT_TRUE(groups[1]->Key() == Qarn::Pvk::GetHostsAndClustersGroupKey());
            EXPECT_TRUE(groups[2]->Key() == Qarn::Pvk::GetWorkstationsGroupKey());

            // The store reports in its own order; the order of registration
            // shows below.
            EXPECT_THAT(ProvidedTypes(*provider),
                UnorderedElementsAre(TypeRow{"vok::vm::all_machines", {"vok::vm::machines_root"}, "false"},
                    TypeRow{"vok::vm::hosts_and_clusters", {"vok::vm::machines_root"}, "false"},
                    TypeRow{"vok::vm::machines_root", {"kos::root"}, "false"},
                    TypeRow{"vok::vm::workstations", {"vok::vm::machines_root"}, "false"}));
            Interface(*addon).Stop();
        }
    }

    // A failed start returns 0xAC0002 with a text naming the interface, leaves the provider null
    // and traces nothing. It must also leave the add-on fit for a later start.
    TEST(VirtualFoldersProviderAddOnTest, AMissingComponentFailsTheStartWithoutALine)
    {
        // The "neither" row expects the UnitFactoryProvider text, which fixes the order of the
        // lookups: the factory is asked for first, and its absence hides that of the root keys.
        const struct
        {
            const char* name;
            unsigned components;
            Common::WString text;
        } cases[] = {
            {"no 298 interface", kWithRootKeys, u"'\"UnitFactoryProvider\" не найден."},
            {"no 317", kWithFactory, u"'\"RootKeyProviderComponent\" не найден."},
            {"neither", 0U, u"'\"UnitFactoryProvider\" не найден."},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            FolderHost folders(c.components);
            std::auto_ptr<Core::Addon> addon = MakeAddon(false);
            TestSupport::TraceCapture capture;
            ItemProvider* provider = nullptr;
            EXPECT_THAT(Interface(*addon).Start(&folders.host, provider),
                ErrorIs(0xAC0002, CatalogueMessageIs(c.text), TestSupport::HasNoCause()));
            EXPECT_EQ(provider, nullptr);
            EXPECT_TRUE(capture.Take().empty());

            // A host that has both now: the next start begins again.
            FolderHost complete;
            // The same add-on that has just failed is started here, so anything left over from the
            // failed attempt would show. The single captured line belongs to this successful
            // start.
            EXPECT_TRUE(Interface(*addon).Start(&complete.host, provider).IsEmpty());
            EXPECT_NE(provider, nullptr);
            EXPECT_EQ(capture.Take().size(), 1U);
            // The complete host was declared after the add-on and is destroyed before it, so the
            // add-on is stopped while that host still exists.
            Interface(*addon).Stop();
        }
        // Without a host context at all.
        std::auto_ptr<Core::Addon> addon = MakeAddon(false);
        ItemProvider* provider = nullptr;
        // A null context is reported as an error with the same code, not dereferenced.
        EXPECT_THAT(Interface(*addon).Start(nullptr, provider), ErrorIs(0xAC0002));
    }

    // Start and stop lines share level, family and index; the text alone tells them apart.
    void ExpectLine(const TestSupport::CapturedTrace& line, const Common::WString& text)
    {
        EXPECT_EQ(line.level, 2);
        EXPECT_EQ(line.family, 0x124U);
        EXPECT_EQ(line.index, 0U);
        EXPECT_EQ(line.text, text);
    }

    // Pins the place in the module's registration: index 0 in the registrar, add-on number 1.
    // Other add-ons may follow, so the count is only checked to be at least one before Get(0).
    TEST(VirtualFoldersProviderAddOnTest, TheModuleRegistersItFirst)
    {
        Host::Registrar registrar;
        LoadAddons(&registrar);
        ASSERT_LE(1U, registrar.GetCount());
        Core::Addon& addon = registrar.Get(0);
        EXPECT_EQ(addon.GetName(), "Pvk::VirtualFoldersProviderAddOn");
        EXPECT_EQ(addon.GetAddonNumber(), 1U);
        EXPECT_NE(addon.Cast("PN4Qarn3Zel17ItemProviderAddOnE"), nullptr);

        // Registered as LoadAddons registers it: not centralized.
        FolderHost folders;
        ItemProvider* provider = nullptr;
        ASSERT_TRUE(Interface(addon).Start(&folders.host, provider).IsEmpty());
        const std::vector<ItemHandle> top = Children(*provider, kRootKey);
        ASSERT_EQ(top.size(), 1U);
        // The machines root has data only in centralized mode, so a null here shows which mode
        // LoadAddons chose.
        EXPECT_EQ(top[0]->Data(), nullptr);
        Interface(addon).Stop();
    }

    // Start may be repeated without a Stop between: each call traces a line, but the provider
    // stays the same one until Stop.
    TEST(VirtualFoldersProviderAddOnTest, EveryStartTracesAndHandsOutTheOneEngine)
    {
        const Common::WString started = u"\"Pvk::VirtualFoldersProviderAddOn\" запущен.";
        const Common::WString stopped = u"\"Pvk::VirtualFoldersProviderAddOn\" остановлен.";
        FolderHost folders;
        std::auto_ptr<Core::Addon> addon = MakeAddon(false);
        EXPECT_EQ(addon->GetName(), "Pvk::VirtualFoldersProviderAddOn");
        EXPECT_EQ(addon->GetAddonNumber(), 1U);
        TestSupport::TraceCapture capture;

        // Stop is allowed on an add-on that was not started, and still traces its line.
        Interface(*addon).Stop();
        // Take also empties the capture, so each count below covers just the calls since the last
        // Take.
        auto lines = capture.Take();
        ASSERT_EQ(lines.size(), 1U);
        ExpectLine(lines[0], stopped);

        ItemProvider* first = nullptr;
        ItemProvider* second = nullptr;
        ASSERT_TRUE(Interface(*addon).Start(&folders.host, first).IsEmpty());
        // The second start would fail on this host if it looked again.
        FolderHost bare(0U);
        ASSERT_TRUE(Interface(*addon).Start(&bare.host, second).IsEmpty());
        EXPECT_EQ(first, second);
        lines = capture.Take();
        ASSERT_EQ(lines.size(), 2U);
        ExpectLine(lines[0], started);
        ExpectLine(lines[1], started);

        // After Stop a start builds a new set and feeds it again.
        Interface(*addon).Stop();
        ItemProvider* third = nullptr;
        ASSERT_TRUE(Interface(*addon).Start(&folders.host, third).IsEmpty());
        // The child under the root shows that the provider from the restart has been filled too,
        // not merely created.
        EXPECT_EQ(Children(*third, kRootKey).size(), 1U);
        lines = capture.Take();
        ASSERT_EQ(lines.size(), 2U);
        ExpectLine(lines[0], stopped);
        ExpectLine(lines[1], started);
    }

    // An engine that records what it is fed and refuses the type it is told.
    class RecordingEngine : public Qarn::Pvk::FolderEngine, public Qarn::Pvk::UpdateNotifier
    {
    public:
        explicit RecordingEngine(const std::string& refused = std::string()) : m_refused(refused) {}

        // The engine is its own notifier, so types and items land in one list and their relative
        // order can be checked.
        Qarn::Pvk::UpdateNotifier& GetUpdateNotifier() override { return *this; }
        // Feeding goes through registration and notification alone, so there is no provider to
        // give and the pointer is empty.
        boost::shared_ptr<ItemProvider> GetItemProvider() override { return boost::shared_ptr<ItemProvider>(); }
        // The event is recorded before the refusal, so a refused type still appears as the last
        // entry of the list.
        Common::Error RegisterItemType(const Qarn::Zel::ItemType& type) override
        {
            events.push_back("type " + type.ID());
            return type.ID() == m_refused ? Common::Error(1U, 0x7E57001U, "refused") : Common::Error();
        }

        // Builds the item from the update as a receiver would, and takes the identifier from the
        // update but the type from the item, so both sources are checked. The auto_ptr frees the
        // new item on return.
        void Notify(const Qarn::Pvk::Update& update) override
        {
            const std::auto_ptr<Item> item = update.MakeNewItem();
            events.push_back("item " + Common::GuidToString(update.GetItemID()) + " " + item->Key().ItemType);
        }
        // No expected list contains this event, so a removal during feeding would fail the exact
        // matches.
        void Remove(const Common::Guid&) override { events.push_back("remove"); }

        std::vector<std::string> events;

    private:
        std::string m_refused;
    };

    // Types go first, sorted by their bytes and not by folder level: all_machines precedes
    // machines_root although it lies below it. Items then follow in the order of the list, with
    // the parent folder ahead of its three children.
    TEST(VirtualFoldersProviderAddOnTest, TypesGoInByteOrderBeforeAnyItem)
    {
        const Qarn::Pvk::FolderItemList items = Qarn::Pvk::BuildFolderItems(kRootKey, false, Factory());
        RecordingEngine engine;
        EXPECT_TRUE(Qarn::Pvk::FeedFolderItems(engine, items, Factory()).IsEmpty());
        EXPECT_THAT(engine.events,
            ElementsAre("type vok::vm::all_machines", "type vok::vm::hosts_and_clusters", "type vok::vm::machines_root",
                "type vok::vm::workstations", "item 21D50E40-6A05-4E7A-91C1-944C1330C693 vok::vm::machines_root",
                "item 715B0624-FA27-46E5-A2E0-2D30B797775A vok::vm::all_machines",
                "item 3DEE1443-C0EA-4607-832E-29F80D1AA38F vok::vm::hosts_and_clusters",
                "item 0A5C51B9-8BF4-4FF0-840C-753E0E12F6E7 vok::vm::workstations"));

        // The second of the four types is refused. Feeding stops there and returns the engine's
        // own error: two types were offered, the last two were not, and no item was sent. The same
        // list is fed again, so feeding doesn't use it up.
        RecordingEngine refusing("vok::vm::hosts_and_clusters");
        EXPECT_THAT(Qarn::Pvk::FeedFolderItems(refusing, items, Factory()), ErrorIs(0x7E57001U));
        EXPECT_THAT(refusing.events, ElementsAre("type vok::vm::all_machines", "type vok::vm::hosts_and_clusters"));
    }

    // Three items share one type. Their parents have the types kos::root, vok::vm::machines_root
    // and kos::root again, so the type is registered once with two parent types.
    TEST(VirtualFoldersProviderAddOnTest, TypesCollectTheDistinctParentTypes)
    {
        const ItemKey first(u"A0000000-0000-0000-0000-000000000001", "vok::t");
        const ItemKey second(u"A0000000-0000-0000-0000-000000000002", "vok::t");
        Qarn::Pvk::FolderItemList items;
        // MakeFolderItem returns an auto_ptr; release gives up its ownership so that the list
        // element can take the item over.
        items.emplace_back(
            Qarn::Pvk::MakeFolderItem(first, kRootKey, u"a", std::auto_ptr<Por::View::Unit>()).release());
        items.emplace_back(
            Qarn::Pvk::MakeFolderItem(second, kMachinesRootKey, u"b", std::auto_ptr<Por::View::Unit>()).release());
        items.emplace_back(
            Qarn::Pvk::MakeFolderItem(first, kRootKey, u"c", std::auto_ptr<Por::View::Unit>()).release());

        // The base records only a type's identifier. This adds the parent types of the last type
        // registered, which is enough because only one is expected.
        class TypeRecorder : public RecordingEngine
        {
        public:
            Common::Error RegisterItemType(const Qarn::Zel::ItemType& type) override
            {
                parents = type.ParentTypes();
                return RecordingEngine::RegisterItemType(type);
            }
            std::vector<std::string> parents;
        } engine;
        EXPECT_TRUE(Qarn::Pvk::FeedFolderItems(engine, items, Factory()).IsEmpty());
        EXPECT_EQ(std::count(engine.events.begin(), engine.events.end(), "type vok::t"), 1);
        EXPECT_THAT(engine.parents, ElementsAre("kos::root", "vok::vm::machines_root"));
        // One type and three items. The first and third items have the same key, yet both are
        // sent: only types are merged, not items.
        EXPECT_EQ(engine.events.size(), 4U);
    }
}
