#include "standins/Inventory.h"

#include "async/WaitingHandler.h"
#include "cluster/ClusterApi.h"
#include "cluster/ClusterQuery.h"
#include "cluster/ClusterSchema.h"
#include "common/Text.h"
#include "core/ComponentLocator.h"
#include "por/InMemoryUnitFactory.h"
#include "por/UnitCopy.h"
#include "providers/base/RootKeyProvider.h"
#include "support/ErrorCode.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using Host::Inventory;
    using testing::ElementsAre;
    using testing::HasSubstr;
    using TestSupport::ErrorIs;

    Por::Construction::UnitFactory& Factory() { return Por::Construction::GetDefaultUnitFactory(); }

    // The host program's own fixture, copied beside it by the build.
    Inventory Shipped()
    {
        const char* build = std::getenv("VQA_BUILD_DIR");
        return Inventory::ReadFile(std::string(build ? build : ".") + "/host/inventory.txt");
    }

    Inventory FromText(const std::string& text)
    {
        std::istringstream in(text);
        return Inventory::Read(in);
    }

    const Common::WString kUri = u"vm:55555555-5555-4555-8555-555555555555?type=mshyperv";

    std::vector<Common::WString> Parameters(const InstanceManagement::Instance& instance, const Common::WString& name)
    {
        std::vector<Common::WString> values;
        for (auto found = instance.Parameters.equal_range(name); found.first != found.second; ++found.first)
            values.push_back(found.first->second);
        return values;
    }

    TEST(InventoryTest, TheShippedFixtureHoldsTheInfrastructureTheHostBrowses)
    {
        const Inventory inventory = Shipped();
        EXPECT_EQ(inventory.GetRootKey().LocalID, u"C0FFEE00-0000-4000-8000-000000000001");
        EXPECT_EQ(inventory.GetRootKey().ItemType, "kos::root");

        const auto& records = inventory.GetInstances().GetRecords();
        ASSERT_EQ(records.size(), 6U);
        std::vector<std::uint32_t> types;
        int withUri = 0;
        for (const auto& record : records)
        {
            types.push_back(record.Type);
            withUri += Parameters(record, u"Uri").empty() ? 0 : 1;
        }
        EXPECT_THAT(types, ElementsAre(7U, 5U, 5U, 4U, 4U, 5U));
        EXPECT_EQ(withUri, 1);
        EXPECT_THAT(Parameters(records[0], u"Name"), ElementsAre(u"Кластер ESX"));
        EXPECT_THAT(Parameters(records[4], u"Uri"), ElementsAre(kUri));
        // Every instance has a full path; the machine with the layout is "vm1".
        for (const auto& record : records)
            EXPECT_FALSE(record.FullPath.empty());
        EXPECT_EQ(records[4].FullPath, u"vm1");

        ASSERT_EQ(inventory.GetLayouts().size(), 1U);
        const DiskLayout& layout = *inventory.GetLayouts().at(kUri);
        ASSERT_EQ(layout.Schemes.size(), 2U);
        const PartitionScheme& disk = *layout.Schemes[0];
        EXPECT_EQ(disk.Disks.size(), 1U);
        ASSERT_EQ(disk.Volumes.size(), 3U);
        EXPECT_TRUE(disk.Volumes[0]->Partition);
        EXPECT_EQ(disk.Volumes[0]->Partition->MountPoint, u"C:");
        EXPECT_EQ(disk.Volumes[0]->Partition->FileSystem->FreeUnits, 6553600U);
        EXPECT_FALSE(disk.Volumes[2]->Partition) << "free space";
        EXPECT_EQ(disk.Volumes[2]->DisplayName, u"Свободное место");
        EXPECT_EQ(inventory.GetNames().at(kUri).at(disk.Volumes[2]->Number), u"Свободно");
        EXPECT_EQ(layout.Schemes[1]->SchemeType, u"PS_DYNAMIC");
        EXPECT_EQ(inventory.GetNames().at(kUri).at(2), u"Диск 1");

        ASSERT_EQ(inventory.GetClusters().size(), 1U);
        EXPECT_EQ(inventory.GetClusters()[0].resources.size(), 2U);
        const std::vector<Host::InventoryResource> clusterOnly = inventory.GetClusterOnlyMachines();
        ASSERT_EQ(clusterOnly.size(), 1U);
        EXPECT_EQ(clusterOnly[0].vmId, u"77777777-7777-4777-8777-777777777777");
        EXPECT_EQ(clusterOnly[0].name, u"Virtual Machine clustered-vm");
    }

    TEST(InventoryTest, TheContextOffersEveryComponentTheAddonsLookUp)
    {
        Host::InventoryContext context(Shipped(), Factory());
        Host::HostContext& host = context.GetContext();
        const struct
        {
            std::uint32_t id;
            const char* castName;
        } components[] = {
            {129, "PN18InstanceManagement15InstanceManagerE"},
            {177, "PN18InstanceManagement26CentralizedInstanceManagerE"},
            {132, "PN15EventManagement12EventManagerE"},
            {149, "PN14DiskManagement11DiskManagerE"},
            {298, "PN3Por19UnitFactoryProviderE"},
            {317, "PN4Qarn3Pvk24RootKeyProviderComponentE"},
            {272, "PN3Dml10PostOfficeE"},
        };
        for (const auto& c : components)
        {
            SCOPED_TRACE(c.id);
            ComponentManagement::Component* component = host.GetComponent(c.id);
            ASSERT_NE(component, nullptr);
            EXPECT_NE(component->Cast(c.castName), nullptr);
        }
        auto* roots = static_cast<Qarn::Pvk::RootKeyProviderComponent*>(
            host.GetComponent(317)->Cast("PN4Qarn3Pvk24RootKeyProviderComponentE"));
        EXPECT_EQ(roots->GetRootKey().LocalID, u"C0FFEE00-0000-4000-8000-000000000001");

        // The machine with the layout gets it; every other machine an empty one.
        for (const Common::WString& uri : {kUri, Common::WString()})
        {
            boost::shared_ptr<DiskLayoutHandle> handle;
            DiskLayoutRequest request;
            request.Uri = uri;
            ASSERT_TRUE(context.GetDiskManager().GetDiskLayout(handle, request).Succeeded());
            EXPECT_EQ(handle->Layout->Schemes.size(), uri.empty() ? 0U : 2U);
        }
    }

    TEST(InventoryTest, AChangeThroughTheContextReachesBothManagersButNotTheInventory)
    {
        Host::InventoryContext context(Shipped(), Factory());
        const auto& records = context.GetInventory().GetInstances().GetRecords();
        InstanceManagement::Instance changed = records[4];
        changed.Parameters.erase(u"State");
        changed.Parameters.emplace(u"State", u"Stopped");
        // Nothing subscribed to 132, so no handler answered.
        EXPECT_TRUE(context.GetInstanceManager().ChangeInstance(changed).empty());

        auto* central = static_cast<InstanceManagement::CentralizedInstanceManager*>(
            context.GetContext().GetComponent(177)->Cast("PN18InstanceManagement26CentralizedInstanceManagerE"));
        InstanceManagement::InstanceList fromCentral;
        ASSERT_TRUE(central->GetInstances({changed.ID}, fromCentral).Succeeded());
        InstanceManagement::InstanceList fromManager;
        ASSERT_TRUE(context.GetInstanceManager().GetInstances({changed.ID}, fromManager).Succeeded());
        for (const InstanceManagement::InstanceList* list : {&fromCentral, &fromManager})
        {
            ASSERT_EQ(list->size(), 1U);
            EXPECT_THAT(Parameters(list->front(), u"State"), ElementsAre(u"Stopped"));
        }
        EXPECT_THAT(Parameters(records[4], u"State"), ElementsAre(u"Running"));
    }

    class ClusterReader : public Dml::ReportReader
    {
    public:
        void Read(const Por::View::Unit& object) override
        {
            const std::auto_ptr<ClusterApi::Cluster> cluster =
                ClusterApi::CreateCluster(ClusterApi::ClusterUnit(Por::Util::CopyUnit(object, Factory()).release()));
            class Resources : public Por::ItemProcessor<ClusterApi::Resource>
            {
            public:
                explicit Resources(std::vector<Common::WString>& seen) : m_seen(seen) {}
                bool Process(ClusterApi::Resource& resource) override
                {
                    Common::WString type;
                    Common::WString vmId;
                    ClusterApi::PropertySearch<Common::WChar> typeSearch("Type", type);
                    resource.ProcessCommonProperties(typeSearch);
                    ClusterApi::PropertySearch<Common::WChar> idSearch("VmID", vmId);
                    resource.ProcessPrivateProperties(idSearch);
                    const auto owner = resource.GetOwnerNode();
                    m_seen.push_back(type + u"/" + vmId + u"/" + resource.GetApplicationId() + u"/" +
                        (owner.is_null ? Common::WString(u"-") : owner.value));
                    return false;
                }

            private:
                std::vector<Common::WString>& m_seen;
            } resources(seen);
            cluster->ProcessResources(resources);
        }

        std::vector<Common::WString> seen;
    };

    TEST(InventoryTest, ThePostOfficeServesTheClusterToTheClusterQuery)
    {
        Host::InventoryContext context(Shipped(), Factory());
        const Dml::ViewSpec query(boost::shared_ptr<const Por::View::Unit>(ClusterManager::MakeClusterQuery(
                                      optional_type<Common::Guid>(), ClusterManager::kFailoverClusterTypeId, Factory())
                                                                               .release()),
            boost::shared_ptr<const Por::View::Unit>());
        ClusterReader reader;
        Async::WaitingHandler waiting;
        const boost::shared_ptr<Async::Job> job = context.GetPostOffice().Report(query, reader, waiting);
        ASSERT_TRUE(waiting.Wait(0U).Succeeded());
        EXPECT_THAT(reader.seen,
            testing::UnorderedElementsAre(u"Virtual Machine/77777777-7777-4777-8777-777777777777/clustered-vm/N1",
                u"Physical Disk//clustered-vm/N1"));
    }

    // Bad input read from text, or from the file when `path` is set: each
    // error with its code and message, non-ASCII text quoted as written.
    TEST(InventoryTest, MalformedLinesGiveAnErrorNamingTheLine)
    {
        const std::string root = "root|R|kos::root\n";
        const std::string scheme = "scheme|u|1|PS_MBR|A1000000-0000-4000-8000-000000000001\n";
        const std::string first = "instance|11111111-1111-4111-8111-111111111111|5|Type=vmwesx\n";
        const std::string firstPath = "path|11111111-1111-4111-8111-111111111111|esx-01\n";
        const std::uint32_t unreadable = Inventory::kUnreadableCode;
        const struct
        {
            const char* name;
            std::string text;
            std::string message;
            std::uint32_t code = Inventory::kMalformedCode;
            std::string path = std::string();
        } cases[] = {
            {"unknown record", root + "machine|x\n", "line 2: unknown record"},
            {"too few fields", "root|R\n", "line 1: wrong number of fields"},
            {"too many fields", root + scheme + "name|u|1|a|b\n", "line 3: wrong number of fields"},
            {"no root", "# only a comment\n\n", "no root record"},
            {"second root", root + root, "line 2: a second root"},
            {"empty root key", "root||kos::root\n", "empty root key"},
            {"bad GUID", root + "instance|not-a-guid|4\n", "is not a GUID"},
            {"GUID with trailing text", root + "instance|11111111-1111-4111-8111-111111111111x|4\n", "is not a GUID"},
            {"bad number", root + "instance|11111111-1111-4111-8111-111111111111|-4\n", "is not a number"},
            {"number too large for 32 bits", root + "instance|11111111-1111-4111-8111-111111111111|4294967296\n",
                "is too large"},
            {"number too large for 64 bits", root + scheme + "disk|u|1|2|18446744073709551616|0\n", "is too large"},
            {"parameter without value form", root + "instance|11111111-1111-4111-8111-111111111111|4|Name\n",
                "name=value"},
            {"instance twice",
                root +
                    "instance|11111111-1111-4111-8111-111111111111|4\n"
                    "instance|11111111-1111-4111-8111-111111111111|5\n",
                "line 3: instance listed twice"},
            {"free space with too many fields", root + scheme + "free|u|1|2|10|a|b\n",
                "line 3: wrong number of fields"},
            {"path of an unknown instance", root + "path|11111111-1111-4111-8111-111111111111|vm1\n",
                "line 2: path of an instance not listed above"},
            {"path without its text",
                root +
                    "instance|11111111-1111-4111-8111-111111111111|4\n"
                    "path|11111111-1111-4111-8111-111111111111\n",
                "line 3: wrong number of fields"},
            {"disk before its scheme", root + "disk|u|1|2|10|0\n", "no scheme 1"},
            {"number used twice", root + scheme + "free|u|1|1|10\n", "used twice"},
            {"more free than total", root + scheme + "volume|u|1|2|10|C:|NTFS|1|5|6|c\n", "more free units"},
            {"node of an unknown cluster", root + "node|X|N1|n\n", "no cluster X"},
            {"text not UTF-8", root + "name|1|\xC3\x28\n", "not UTF-8"},
            {"name twice", root + scheme + "name|1|a\nname|1|b\n", "named twice"},
            {"name twice, once with its machine", root + scheme + "name|1|a\nname|u|1|b\n", "line 4: object 1 named twice"},
            {"non-ASCII text quoted as written", root + "name|1|Система\n",
                "line 2: no object 1 in a layout above: name|1|Система"},
            {"name of an object in no layout", root + scheme + "name|2|a\n", "no object 2 in a layout above"},
            {"name of an object not in that machine's layout", root + scheme + "name|v|1|a\n",
                "line 3: no object 1 in that machine's layout above"},
            {"name without its machine of a number two layouts use",
                root + scheme + "scheme|v|1|PS_MBR|A1000000-0000-4000-8000-000000000002\nname|1|a\n",
                "line 4: object 1 is in more than one layout: give the machine Uri"},
            {"Server naming no instance",
                root + "instance|44444444-4444-4444-8444-444444444444|4|Server=22222222-2222-4222-8222-222222222222\n",
                "line 2: \"Server=22222222-2222-4222-8222-222222222222\" names no instance above"},
            {"Server naming an instance below",
                root + "instance|44444444-4444-4444-8444-444444444444|4|Server=11111111-1111-4111-8111-111111111111\n" +
                    first,
                "line 2: \"Server=11111111-1111-4111-8111-111111111111\" names no instance above"},
            {"Server naming by name", root + first + firstPath + "instance|44444444-4444-4444-8444-444444444444|4|Server=esx-01\n",
                "line 4: \"Server=esx-01\" names no instance above"},
            {"VirtualCluster naming no instance",
                root + first + "instance|44444444-4444-4444-8444-444444444444|4|Server=11111111-1111-4111-8111-111111111111|"
                    "VirtualCluster=Кластер\n",
                "line 3: \"VirtualCluster=Кластер\" names no instance above"},
            {"instance without a path", root + first + "instance|44444444-4444-4444-8444-444444444444|4\n" + firstPath,
                "line 3: instance 44444444-4444-4444-8444-444444444444 has no path record"},
            {"byte-order mark past the first line", root + "\xEF\xBB\xBF# c\n", "line 2: unknown record"},
            {"indented record", root + "  name|1|a\n", "line 2: unknown record \"  name\""},
            {"second path of one instance", root + first + firstPath + "path|11111111-1111-4111-8111-111111111111|esx-02\n",
                "line 4: a second path of the instance: path|11111111-1111-4111-8111-111111111111|esx-02"},
            {"NUL byte inside a name, quoted whole", root + "name|1|esx" + '\0' + " 01\n",
                "line 2: a NUL byte: name|1|esx\\0 01"},
            {"NUL byte inside a parameter",
                root + "instance|11111111-1111-4111-8111-111111111111|5|Name=esx" + '\0' + " 01\n",
                "line 2: a NUL byte"},
            {"encoded surrogate, first of the range", root + "name|1|\xED\xA0\x80\n",
                "line 2: text is not UTF-8: an encoded surrogate: name|1|\xEF\xBF\xBD"},
            {"encoded surrogate, last of the range", root + first + "path|11111111-1111-4111-8111-111111111111|vm\xED\xBF\xBF\n",
                "line 3: text is not UTF-8: an encoded surrogate"},
            {"encoded surrogate in an 8-bit field", "root|R|kos\xED\xB0\x80\n", "line 1: text is not UTF-8: an encoded surrogate"},
            {"missing file", "", "inventory: cannot open /nonexistent/inventory.txt", unreadable,
                "/nonexistent/inventory.txt"},
            {"directory", "", "inventory: / is a directory, not a file", unreadable, "/"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            const Common::Error error = TestSupport::ThrownError([&] {
                if (c.path.empty())
                    FromText(c.text);
                else
                    Inventory::ReadFile(c.path);
            });
            EXPECT_THAT(error, ErrorIs(c.code));
            std::string message;
            Common::Utf16ToUtf8(
                message, error.GetMessage().c_str(), static_cast<std::uint32_t>(error.GetMessage().size()));
            EXPECT_THAT(message, HasSubstr(c.message));
        }
    }

    TEST(InventoryTest, AByteOrderMarkCommentsBlankLinesAndCarriageReturnsAreSkipped)
    {
        const Inventory inventory =
            FromText("\xEF\xBB\xBF# c\r\n\r\n \t\r\n  # indented\r\n\t# tabbed\r\nroot|R|kos::root\r\n"
                     "instance|11111111-1111-4111-8111-111111111111|4|Uri=a=b|Name=|Name=x\r\n"
                     "path|11111111-1111-4111-8111-111111111111|vm1\r\n");
        EXPECT_EQ(inventory.GetRootKey().ItemType, "kos::root");
        ASSERT_EQ(inventory.GetInstances().GetRecords().size(), 1U);
        const auto& record = inventory.GetInstances().GetRecords()[0];
        EXPECT_THAT(Parameters(record, u"Uri"), ElementsAre(u"a=b"));
        EXPECT_THAT(Parameters(record, u"Name"), ElementsAre(u"", u"x"));
    }

    TEST(InventoryTest, APathRecordKeepsTheInstanceInItsPlace)
    {
        const Inventory inventory = FromText("root|R|kos::root\n"
                                             "instance|11111111-1111-4111-8111-111111111111|4|Name=a\n"
                                             "instance|22222222-2222-4222-8222-222222222222|4\n"
                                             "path|22222222-2222-4222-8222-222222222222|vm2\n"
                                             "path|11111111-1111-4111-8111-111111111111|vm1\n");
        const auto& records = inventory.GetInstances().GetRecords();
        ASSERT_EQ(records.size(), 2U);
        EXPECT_EQ(records[0].FullPath, u"vm1");
        EXPECT_THAT(Parameters(records[0], u"Name"), ElementsAre(u"a"));
        EXPECT_EQ(records[1].FullPath, u"vm2");
    }

    // Object numbers are unique only within one layout: each machine's
    // names reach its own objects, and a name without a Uri the one layout
    // that has the number.
    TEST(InventoryTest, NamesBelongToOneMachinesLayout)
    {
        const Inventory inventory = FromText("root|R|kos::root\n"
                                             "scheme|u|1|PS_MBR|A1000000-0000-4000-8000-000000000001\n"
                                             "scheme|v|1|PS_MBR|A1000000-0000-4000-8000-000000000002\n"
                                             "disk|v|1|2|10|0\n"
                                             "name|u|1|first\n"
                                             "name|v|1|second\n"
                                             "name|2|disk of v\n");
        EXPECT_EQ(inventory.GetNames().at(u"u"), (std::map<std::uint32_t, Common::WString>{{1U, u"first"}}));
        EXPECT_EQ(inventory.GetNames().at(u"v"),
            (std::map<std::uint32_t, Common::WString>{{1U, u"second"}, {2U, u"disk of v"}}));

        Host::InventoryContext context(inventory, Factory());
        const auto names = [&](const Common::WString& uri) {
            boost::shared_ptr<DiskLayoutHandle> handle;
            DiskLayoutRequest request;
            request.Uri = uri;
            EXPECT_TRUE(context.GetDiskManager().GetDiskLayout(handle, request).Succeeded());
            DiskObjectNameList list(2);
            list[0].Number = 1U;
            list[1].Number = 2U;
            EXPECT_TRUE(context.GetDiskManager().ResolveObjectNames(handle, list).Succeeded());
            return std::vector<Common::WString>{list[0].Name, list[1].Name};
        };
        EXPECT_THAT(names(u"u"), ElementsAre(u"first", u""));
        EXPECT_THAT(names(u"v"), ElementsAre(u"second", u"disk of v"));
    }
}
