#include "providers/kinds/InstanceKinds.h"

#include "cluster/InstanceFixtures.h"
#include "common/Guid.h"
#include "items/human/ResolutionTraits.h"
#include "por/InMemoryUnitFactory.h"
#include "por/PrintedUnits.h"
#include "por/TypedAccess.h"
#include "por/UnitUtilities.h"
#include "providers/base/InventoryConstants.h"
#include "providers/base/MachineAttributes.h"
#include "providers/base/ServerAttributes.h"
#include "providers/kinds/InstanceItemProviderAddOn.h"
#include "support/VirtualSlot.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
    using namespace InstanceFixtures;
    using InstanceManagement::Instance;
    using Qarn::Pvk::InstanceItemProviderAddOn;
    using Qarn::Zel::ItemKey;

    typedef void (*Factory)(std::auto_ptr<Core::Addon>&, bool);
    typedef std::vector<std::pair<Common::WString, Common::WString>> ConditionTexts;

    enum class Kind
    {
        Clusters,
        Machines,
        Servers,
        Hosts,
        Workstations
    };

    struct Made
    {
        std::auto_ptr<Core::Addon> addon;
        InstanceItemProviderAddOn* kind = nullptr;
    };

    std::unique_ptr<Made> Make(Factory factory, bool centralized)
    {
        std::unique_ptr<Made> made(new Made);
        factory(made->addon, centralized);
        made->kind = dynamic_cast<InstanceItemProviderAddOn*>(made->addon.get());
        return made;
    }

    ConditionTexts Texts(const optional_type<InstanceManagement::ParameterConditionList>& filter)
    {
        ConditionTexts texts;
        for (const auto& condition : filter.Value())
            texts.push_back({condition.Name, condition.Value.Value()});
        return texts;
    }

    ConditionTexts TypeConditions(std::initializer_list<const char16_t*> codes)
    {
        ConditionTexts texts;
        for (const char16_t* code : codes)
            texts.push_back({u"Type", code});
        return texts;
    }

    // A small instance table for the predicates and the whole queries.
    struct Sample
    {
        const char* name;
        Instance instance;
    };

    std::vector<Sample> SampleInstances()
    {
        return {
            {"clustered esx server", MakeInstance(1, 5, {{u"Type", u"vmwesx"}, {u"VirtualCluster", u"C"}})},
            {"clustered hyper-v server", MakeInstance(2, 5, {{u"Type", u"mshyperv"}, {u"VirtualCluster", u"C"}})},
            {"esx server", MakeInstance(3, 5, {{u"Type", u"vmwesx"}})},
            {"clustered server without type", MakeInstance(4, 5, {{u"VirtualCluster", u""}})},
            {"clustered upper-case esx server", MakeInstance(5, 5, {{u"Type", u"VMWESX"}, {u"VirtualCluster", u"C"}})},
            {"esx cluster", MakeInstance(6, 7, {{u"Type", u"vmwesx"}})},
            {"hyper-v cluster", MakeInstance(7, 7, {{u"Type", u"mshyperv"}})},
            {"workstation", MakeInstance(8, 5, {{u"Type", u"kvm"}})},
            {"machine", MakeInstance(9, 4, {{u"Type", u"vmwesx"}})},
            {"clustered, esx second",
                MakeInstance(10, 5, {{u"Type", u"vmww"}, {u"Type", u"vmwesx"}, {u"VirtualCluster", u"C"}})},
        };
    }

    struct KindTable
    {
        const char* name;
        Kind kind;
        Factory factory;
        const char* addonName;
        const char* typeId;
        std::vector<std::string> parentTypes;
        std::uint32_t instanceType;
        bool filtered;
        ConditionTexts filter;
        ConditionTexts centralizedFilter;
        bool predicate;
        // Of the samples: the predicate's answers (where there is one) and
        // the numbers the whole query passes.
        std::vector<bool> predicateAnswers;
        std::vector<std::uint32_t> passing;
        std::vector<std::uint32_t> centralizedPassing;
    };

    std::vector<KindTable> KindTables()
    {
        const ConditionTexts servers = TypeConditions({u"vmwesx", u"mshyperv"});
        return {
            {"clusters", Kind::Clusters, Qarn::Pvk::CreateVirtualClustersProviderAddOn,
                "Pvk::VirtualClustersProviderAddOn", "vok::vm::cluster", {"vok::vm::hosts_and_clusters"}, 7, true,
                TypeConditions({u"vmwesx"}), servers, false, {}, {6}, {6, 7}},
            {"machines", Kind::Machines, Qarn::Pvk::CreateVirtualMachinesProviderAddOn,
                "Pvk::VirtualMachinesProviderAddOn", "vok::vm::machine",
                {"vok::vm::all_machines", "vok::vm::server", "vok::vm::cluster"}, 4, false, {}, {}, false, {}, {9},
                {9}},
            {"servers", Kind::Servers, Qarn::Pvk::CreateVirtualServersProviderAddOn, "Pvk::VirtualServersProviderAddOn",
                "vok::vm::server", {"vok::vm::hosts_and_clusters"}, 5, true, servers, servers, true,
                {false, true, true, true, true, true, true, true, true, true}, {2, 3, 10}, {2, 3, 10}},
            {"hosts", Kind::Hosts, Qarn::Pvk::CreateVirtualHostsProviderAddOn, "Pvk::VirtualHostsProviderAddOn",
                "vok::vm::host", {"vok::vm::cluster"}, 5, true, servers, servers, true,
                {true, true, false, true, true, false, false, false, false, true}, {1, 2, 10}, {1, 2, 10}},
            {"workstations", Kind::Workstations, Qarn::Pvk::CreateVirtualWorkstationsProviderAddOn,
                "Pvk::VirtualWorkstationsProviderAddOn", "vok::vm::workstation", {"vok::vm::workstations"}, 5, true,
                TypeConditions({u"vmww", u"msvpc", u"parallelsw", u"xen", u"kvm", u"rhev"}),
                TypeConditions({u"vmww", u"msvpc", u"parallelsw", u"xen", u"kvm", u"rhev"}), false, {}, {8, 10},
                {8, 10}},
        };
    }

    TEST(InstanceKindsTest, EachKindAnswersFromItsTableInBothModes)
    {
        for (const KindTable& table : KindTables())
        {
            for (const bool centralized : {false, true})
            {
                SCOPED_TRACE(std::string(table.name) + (centralized ? " centralized" : " managed"));
                const std::unique_ptr<Made> made = Make(table.factory, centralized);
                ASSERT_NE(made->kind, nullptr);
                InstanceItemProviderAddOn& kind = *made->kind;
                EXPECT_EQ(made->addon->GetName(), table.addonName);
                EXPECT_EQ(made->addon->GetAddonNumber(), 1U);
                EXPECT_EQ(kind.IsCentralized(), centralized);
                EXPECT_EQ(kind.GetItemTypeId(), table.typeId);
                EXPECT_EQ(kind.GetParentTypeIds(), table.parentTypes);
                EXPECT_EQ(kind.GetInstanceType(), table.instanceType);

                const ConditionTexts& filter = centralized ? table.centralizedFilter : table.filter;
                EXPECT_EQ(kind.GetParameterFilter().is_null, !table.filtered);
                if (table.filtered)
                {
                    EXPECT_EQ(Texts(kind.GetParameterFilter()), filter);
                }

                const InstanceManagement::InstanceQuery query = kind.GetInstanceQuery();
                EXPECT_EQ(query.Type.Value(), table.instanceType);
                EXPECT_EQ(query.ParameterConditions.is_null, !table.filtered);
                if (table.filtered)
                {
                    EXPECT_EQ(Texts(query.ParameterConditions), filter);
                }
                EXPECT_TRUE(query.IDs.is_null);
                EXPECT_EQ(static_cast<bool>(query.Predicate), table.predicate);

                const std::vector<Sample> samples = SampleInstances();
                if (table.predicate)
                {
                    ASSERT_EQ(samples.size(), table.predicateAnswers.size());
                    for (std::size_t i = 0; i != samples.size(); ++i)
                        EXPECT_EQ(query.Predicate(samples[i].instance), table.predicateAnswers[i]) << samples[i].name;
                }
                const InstanceManagement::InstanceFilter whole(query);
                std::vector<std::uint32_t> passing;
                for (const Sample& sample : samples)
                {
                    if (whole.Matches(sample.instance))
                        passing.push_back(sample.instance.ID.Data1);
                }
                EXPECT_EQ(passing, centralized ? table.centralizedPassing : table.passing);
            }
        }
    }

    TEST(InstanceKindsTest, ThePredicatesReadTheFirstEntriesExactly)
    {
        const struct
        {
            const char* name;
            Instance instance;
            bool cluster;
            bool esx;
        } cases[] = {
            {"none", MakeInstance(1, 5, {}), false, false},
            {"empty cluster", MakeInstance(1, 5, {{u"VirtualCluster", u""}}), true, false},
            {"esx", MakeInstance(1, 5, {{u"Type", u"vmwesx"}}), false, true},
            {"upper case", MakeInstance(1, 5, {{u"Type", u"VMWESX"}}), false, false},
            {"longer", MakeInstance(1, 5, {{u"Type", u"vmwesx "}}), false, false},
            {"esx second", MakeInstance(1, 5, {{u"Type", u"mshyperv"}, {u"Type", u"vmwesx"}}), false, false},
            {"esx first", MakeInstance(1, 5, {{u"Type", u"vmwesx"}, {u"Type", u"mshyperv"}}), false, true},
            {"other name", MakeInstance(1, 5, {{u"virtualcluster", u"C"}}), false, false},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(Qarn::Pvk::HasVirtualCluster(c.instance), c.cluster);
            EXPECT_EQ(Qarn::Pvk::IsEsxInstance(c.instance), c.esx);
        }
    }

    const char kCommonExtensions[] = " Root (Composite)\n"
                                     "   AlternativeNames (Array)\n"
                                     "     [IsContainer (Common::String) = vector]\n"
                                     "     0 (Common::String) = vm\n"
                                     "   IsInstanceIn (Array)\n"
                                     "     0 (Common::String) = pvk::vms\n"
                                     "     1 (Common::String) = pvk::disks\n"
                                     "   Proxiable (b) = false\n"
                                     "   ResolveRoots (Array)\n"
                                     "     [IsContainer (Common::String) = vector]\n"
                                     "     0 (Common::String) = ";

    const Por::View::Unit& Property(const Por::View::Unit& unit, const Por::PropertyName& name)
    {
        return Por::Util::GetProperty(unit, name).GetUnit();
    }

    TEST(InstanceKindsTest, TheProvidedTypeCarriesTheExtensions)
    {
        for (const KindTable& table : KindTables())
        {
            for (const bool centralized : {false, true})
            {
                SCOPED_TRACE(std::string(table.name) + (centralized ? " centralized" : " managed"));
                const std::unique_ptr<Made> made = Make(table.factory, centralized);
                const Qarn::Pvk::ItemTypeList types = made->kind->GetProvidedItemTypes();
                ASSERT_EQ(types.size(), 1U);
                const Qarn::Zel::ItemType& type = *types.front();
                EXPECT_EQ(type.ID(), table.typeId);
                EXPECT_EQ(type.ParentTypes(), table.parentTypes); // not itself
                ASSERT_TRUE(type.Extensions());
                const Por::View::Unit& extensions = *type.Extensions();

                EXPECT_FALSE(Por::Util::GetUnitValue<bool>(Property(extensions, "Proxiable")));
                EXPECT_EQ(Samples::Printed(Property(extensions, "IsInstanceIn")),
                    " Root (Array)\n"
                    "   0 (Common::String) = pvk::vms\n"
                    "   1 (Common::String) = pvk::disks\n");
                EXPECT_EQ(Qarn::Human::ReadResolveRoots(type), std::vector<std::string>({table.typeId}));
                EXPECT_EQ(Qarn::Human::ReadTypeAlternativeNames(type), std::vector<Common::WString>({u"vm"}));

                std::string expected = std::string(kCommonExtensions) + table.typeId + "\n";
                if (table.kind == Kind::Machines)
                {
                    EXPECT_TRUE(Por::Util::GetUnitValue<bool>(Property(extensions, "SimultaneousBackupEnabled")));
                    EXPECT_TRUE(
                        Por::Util::GetUnitValue<bool>(Property(extensions, "SequentialBackupSeparationEnabled")));
                    expected += "   SequentialBackupSeparationEnabled (b) = true\n"
                                "   SimultaneousBackupEnabled (b) = true\n";
                }
                EXPECT_EQ(Samples::Printed(extensions), expected);
            }
        }
    }

    const ItemKey kAll = Qarn::Pvk::GetAllMachinesGroupKey();
    const ItemKey kHostsAndClusters = Qarn::Pvk::GetHostsAndClustersGroupKey();
    const ItemKey kWorkstations = Qarn::Pvk::GetWorkstationsGroupKey();

    ItemKey Server(const Common::WString& id) { return ItemKey(id, "vok::vm::server"); }
    ItemKey Cluster(const Common::WString& id) { return ItemKey(id, "vok::vm::cluster"); }

    std::vector<Common::WString> Printed(const std::vector<ItemKey>& keys)
    {
        std::vector<Common::WString> printed;
        for (const ItemKey& key : keys)
            printed.push_back(key.LocalID + u"|" + Common::WString(key.ItemType.begin(), key.ItemType.end()) + u"|" +
                Common::WString(key.Context.begin(), key.Context.end()));
        return printed;
    }

    TEST(InstanceKindsTest, ParentKeysFollowTypeClusterAndServer)
    {
        const std::vector<ItemKey> all{kAll};
        const struct
        {
            const char* name;
            Kind kind;
            Parameters parameters;
            std::vector<ItemKey> managed;
            std::vector<ItemKey> centralized;
        } cases[] = {
            {"machine without parameters", Kind::Machines, {}, all, all},
            {"machine on a server", Kind::Machines, {{u"Server", u"S"}}, {kAll, Server(u"S")}, {kAll, Server(u"S")}},
            {"clustered esx machine", Kind::Machines,
                {{u"Type", u"vmwesx"}, {u"VirtualCluster", u"C"}, {u"Server", u"S"}}, {kAll, Cluster(u"C")},
                {kAll, Cluster(u"C")}},
            {"clustered hyper-v machine", Kind::Machines,
                {{u"Type", u"mshyperv"}, {u"VirtualCluster", u"C"}, {u"Server", u"S"}}, {kAll, Server(u"S")},
                {kAll, Server(u"S"), Cluster(u"C")}},
            {"clustered machine without type", Kind::Machines, {{u"VirtualCluster", u"C"}, {u"Server", u"S"}},
                {kAll, Server(u"S"), Cluster(u"C")}, {kAll, Server(u"S"), Cluster(u"C")}},
            {"clustered upper-case esx machine", Kind::Machines,
                {{u"Type", u"VMWESX"}, {u"VirtualCluster", u"C"}, {u"Server", u"S"}},
                {kAll, Server(u"S"), Cluster(u"C")}, {kAll, Server(u"S"), Cluster(u"C")}},
            {"clustered esx machine without server", Kind::Machines, {{u"Type", u"vmwesx"}, {u"VirtualCluster", u"C"}},
                {kAll, Cluster(u"C")}, {kAll, Cluster(u"C")}},
            {"clustered hyper-v machine without server", Kind::Machines,
                {{u"Type", u"mshyperv"}, {u"VirtualCluster", u"C"}}, all, {kAll, Cluster(u"C")}},
            {"hyper-v machine on a server", Kind::Machines, {{u"Type", u"mshyperv"}, {u"Server", u"S"}},
                {kAll, Server(u"S")}, {kAll, Server(u"S")}},
            {"esx machine on a server", Kind::Machines, {{u"Type", u"vmwesx"}, {u"Server", u"S"}}, {kAll, Server(u"S")},
                {kAll, Server(u"S")}},
            {"empty server and cluster", Kind::Machines, {{u"Server", u""}, {u"VirtualCluster", u""}},
                {kAll, Server(u""), Cluster(u"")}, {kAll, Server(u""), Cluster(u"")}},
            {"first server entry", Kind::Machines, {{u"Server", u"S1"}, {u"Server", u"S2"}}, {kAll, Server(u"S1")},
                {kAll, Server(u"S1")}},
            {"esx host", Kind::Hosts, {{u"Type", u"vmwesx"}, {u"VirtualCluster", u"C"}}, {Cluster(u"C")},
                {Cluster(u"C")}},
            {"hyper-v host", Kind::Hosts, {{u"Type", u"mshyperv"}, {u"VirtualCluster", u"C"}, {u"Server", u"S"}},
                {Cluster(u"C")}, {Cluster(u"C")}},
            {"clustered hyper-v server", Kind::Servers, {{u"Type", u"mshyperv"}, {u"VirtualCluster", u"C"}},
                {kHostsAndClusters}, {kHostsAndClusters}},
            {"server", Kind::Servers, {{u"Type", u"vmwesx"}}, {kHostsAndClusters}, {kHostsAndClusters}},
            {"cluster", Kind::Clusters, {{u"Type", u"mshyperv"}, {u"VirtualCluster", u"C"}}, {kHostsAndClusters},
                {kHostsAndClusters}},
            {"workstation", Kind::Workstations, {{u"Type", u"kvm"}, {u"Server", u"S"}, {u"VirtualCluster", u"C"}},
                {kWorkstations}, {kWorkstations}},
        };
        const std::vector<KindTable> tables = KindTables();
        for (const auto& c : cases)
        {
            for (const bool centralized : {false, true})
            {
                SCOPED_TRACE(std::string(c.name) + (centralized ? " centralized" : " managed"));
                const std::unique_ptr<Made> made = Make(tables[static_cast<std::size_t>(c.kind)].factory, centralized);
                EXPECT_EQ(Printed(made->kind->GetParentKeys(MakeInstance(1, 4, c.parameters))),
                    Printed(centralized ? c.centralized : c.managed));
            }
        }
    }

    TEST(InstanceKindsTest, CreateItemKeysTheInstanceByItsIdText)
    {
        const Instance instance = [] {
            Instance made = MakeInstance(
                0xA1B2C3D4, 5, {{u"Type", u"mshyperv"}, {u"VirtualCluster", u"C"}, {u"Server", u"S"}, {u"Name", u"n"}});
            made.FullPath = u"dc/one";
            return made;
        }();
        typedef std::auto_ptr<Qarn::Zel::Item> (*Builder)(
            const Instance&, const ItemKey&, const std::vector<ItemKey>&, Por::Construction::UnitFactory&);
        const Builder builders[] = {Qarn::Pvk::MakeClusterItem, Qarn::Pvk::MakeMachineItem, Qarn::Pvk::MakeServerItem,
            Qarn::Pvk::MakeServerItem, Qarn::Pvk::MakeServerItem};
        for (const KindTable& table : KindTables())
        {
            SCOPED_TRACE(table.name);
            const std::unique_ptr<Made> made = Make(table.factory, true);
            const std::auto_ptr<Qarn::Zel::Item> item = made->kind->CreateItem(instance);
            ASSERT_TRUE(item.get());
            const ItemKey key = item->Key();
            EXPECT_EQ(key.LocalID, u"A1B2C3D4-1111-2222-0102-030405060708");
            EXPECT_EQ(key.LocalID, Common::GuidToWideString(instance.ID));
            EXPECT_EQ(key.ItemType, table.typeId);
            EXPECT_TRUE(key.Context.empty());
            EXPECT_EQ(Printed(item->Parents()), Printed(made->kind->GetParentKeys(instance)));
            EXPECT_EQ(item->PathElement(), u"dc/one");

            const std::auto_ptr<Qarn::Zel::Item> direct = builders[static_cast<std::size_t>(table.kind)](
                instance, key, made->kind->GetParentKeys(instance), Por::Construction::GetDefaultUnitFactory());
            ASSERT_TRUE(item->Data() && direct->Data());
            EXPECT_EQ(Samples::Printed(*item->Data()), Samples::Printed(*direct->Data()));
        }
    }

    TEST(InstanceKindsTest, TheAddedOperationsFollowTheFrameInTheirOrder)
    {
        using TestSupport::VirtualSlot;
        const std::size_t first = VirtualSlot(&InstanceItemProviderAddOn::GetProvidedItemTypes);
        EXPECT_EQ(first, 9U); // the frame's nine operations come first
        EXPECT_EQ(VirtualSlot(&InstanceItemProviderAddOn::GetInstanceQuery), first + 1);
        EXPECT_EQ(VirtualSlot(&InstanceItemProviderAddOn::GetItemTypeId), first + 2);
        EXPECT_EQ(VirtualSlot(&InstanceItemProviderAddOn::GetParentTypeIds), first + 3);
        EXPECT_EQ(VirtualSlot(&InstanceItemProviderAddOn::CreateTypeExtensions), first + 4);
        EXPECT_EQ(VirtualSlot(&InstanceItemProviderAddOn::GetParentKeys), first + 5);
        EXPECT_EQ(VirtualSlot(&InstanceItemProviderAddOn::GetInstanceType), first + 6);
        EXPECT_EQ(VirtualSlot(&InstanceItemProviderAddOn::GetParameterFilter), first + 7);
        EXPECT_EQ(VirtualSlot(&InstanceItemProviderAddOn::GetInstancePredicate), first + 8);
        EXPECT_EQ(VirtualSlot(&InstanceItemProviderAddOn::CreateItem), first + 9);
    }
}
