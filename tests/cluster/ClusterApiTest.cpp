#include "support/ClusterFixtures.h"

#include "cluster/ClusterApi.h"
#include "common/Text.h"
#include "por/UnitUtilities.h"
#include "support/ErrorCode.h"
#include "support/VirtualSlot.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

using namespace ClusterFixtures;

namespace
{
    std::auto_ptr<ClusterApi::Cluster> MakeCluster(const ClusterTable& table)
    {
        return ClusterApi::CreateCluster(Build(table));
    }

    std::string Utf8(const WString& text)
    {
        std::string bytes;
        Common::Utf16ToUtf8(bytes, text.c_str(), static_cast<std::uint32_t>(text.size()));
        return bytes;
    }

    // Collects one text of each object and stops after `stopAt`.
    template <class T>
    class Collector : public Por::ItemProcessor<T>
    {
    public:
        explicit Collector(std::function<WString(T&)> text, const WString& stopAt = WString())
            : m_text(text), m_stopAt(stopAt)
        {
        }

        bool Process(T& item) override
        {
            items.push_back(m_text(item));
            return items.back() == m_stopAt;
        }

        std::vector<WString> items;

    private:
        std::function<WString(T&)> m_text;
        WString m_stopAt;
    };

    std::vector<WString> NodeIds(const std::function<void(Por::ItemProcessor<ClusterApi::Node>&)>& process)
    {
        Collector<ClusterApi::Node> nodes([](ClusterApi::Node& node) { return node.GetNodeId(); });
        process(nodes);
        return nodes.items;
    }

    std::vector<WString> AgentIds(const std::function<void(Por::ItemProcessor<ClusterApi::NodeAgent>&)>& process)
    {
        Collector<ClusterApi::NodeAgent> agents([](ClusterApi::NodeAgent& agent) { return agent.GetNodeId(); });
        process(agents);
        return agents.items;
    }

    std::vector<WString> ResourceIds(const std::function<void(Por::ItemProcessor<ClusterApi::Resource>&)>& process)
    {
        Collector<ClusterApi::Resource> resources(
            [](ClusterApi::Resource& resource) { return resource.GetResourceText(); });
        process(resources);
        return resources.items;
    }

    // Runs `use` on the application whose "ApplicationId" is `id`, inside
    // the enumeration, the only place an application object lives.
    void WithApplication(
        const ClusterApi::Cluster& cluster, const WString& id, const std::function<void(ClusterApi::Application&)>& use)
    {
        class Finder : public Por::ItemProcessor<ClusterApi::Application>
        {
        public:
            Finder(const WString& id, const std::function<void(ClusterApi::Application&)>& use)
                : found(false), m_id(id), m_use(use)
            {
            }

            bool Process(ClusterApi::Application& application) override
            {
                if (application.GetApplicationId() != m_id)
                    return false;
                found = true;
                m_use(application);
                return true;
            }

            bool found;

        private:
            WString m_id;
            std::function<void(ClusterApi::Application&)> m_use;
        };
        Finder finder(id, use);
        cluster.ProcessApplications(finder);
        EXPECT_TRUE(finder.found) << Utf8(id);
    }

    // Pins ICU's default locale for the case mapping.
    class PinnedLocale
    {
    public:
        explicit PinnedLocale(const char* name) : m_saved(icu::Locale::getDefault())
        {
            UErrorCode status = U_ZERO_ERROR;
            icu::Locale::setDefault(icu::Locale(name), status);
            EXPECT_TRUE(U_SUCCESS(status));
        }

        ~PinnedLocale()
        {
            UErrorCode status = U_ZERO_ERROR;
            icu::Locale::setDefault(m_saved, status);
        }

    private:
        icu::Locale m_saved;
    };

    WString IcuUpper(const WString& text)
    {
        icu::UnicodeString mapped(text.data(), static_cast<int32_t>(text.size()));
        mapped.toUpper(icu::Locale("en_US"));
        return WString(mapped.getBuffer(), static_cast<std::size_t>(mapped.length()));
    }

    const WString kHostAText = u"ABCDEF01-1A2B-3C4D-9E8F-706152433425";
    const WString kTypeId = u"94C56055-B971-4ec5-AD6E-86252D459DF0";

    ClusterTable NamesByCase()
    {
        ClusterTable table = Standard();
        table.nodes = {
            {u"N1", u"straße", None(), None()},
            {u"N2", u"Omega", None(), None()},
            {u"N0", u"OMEGA", None(), None()},
        };
        return table;
    }
}

TEST(ClusterApiTest, NodeNamesMatchAsIcuUpperCasesThemAndTheFirstNodeIdWins)
{
    PinnedLocale locale("en_US");
    const struct
    {
        WString stored;
        WString searched;
    } pairs[] = {
        {u"straße", u"STRASSE"},
        {u"straße", u"Straße"},
        {u"straße", u"STRASE"},
        {u"\u01C6", u"\u01C4"}, // dž digraph
        {u"\uFB01le", u"FILE"}, // fi ligature
        {u"i", u"\u0130"}, // dotted capital I stays apart outside Turkish
        {u"Node-1", u"NODE-1"},
        {u"node", u"node "},
    };
    for (const auto& pair : pairs)
    {
        SCOPED_TRACE(Utf8(pair.stored) + " / " + Utf8(pair.searched));
        ClusterTable table = Standard();
        table.nodes = {{u"M", pair.stored, None(), None()}, {u"Z", u"decoy", None(), None()}};
        const std::auto_ptr<ClusterApi::Cluster> cluster = MakeCluster(table);
        const bool oracle = IcuUpper(pair.stored) == IcuUpper(pair.searched);
        std::auto_ptr<ClusterApi::Node> node;
        const Common::Error error = TestSupport::ThrownError([&] { node = cluster->GetNodeByName(pair.searched); });
        if (oracle)
        {
            ASSERT_TRUE(error.IsEmpty()) << Utf8(error.GetMessage());
            EXPECT_TRUE(node->GetNodeId() == u"M");
        }
        else
        {
            EXPECT_EQ(ClusterApi::kNodeNameNotFoundCode, error.GetCode());
            EXPECT_TRUE(error.GetMessage() == u"Узел кластера не найден. Имя узла: " + pair.searched + u".")
                << Utf8(error.GetMessage());
        }
    }
    EXPECT_TRUE(IcuUpper(u"straße") == IcuUpper(u"STRASSE"));

    // "Omega" under N2 and "OMEGA" under N0: N0 comes first in "Nodes".
    const std::auto_ptr<ClusterApi::Cluster> cluster = MakeCluster(NamesByCase());
    EXPECT_TRUE(cluster->GetNodeByName(u"omega")->GetNodeId() == u"N0");
    EXPECT_TRUE(cluster->GetNodeByName(u"Omega")->GetNodeId() == u"N0");
    EXPECT_TRUE(cluster->GetNodeByName(u"STRASSE")->GetNodeName() == u"straße");
}

TEST(ClusterApiTest, NodeAgentsAreTheNodesWithAHostId)
{
    const std::auto_ptr<ClusterApi::Cluster> cluster = MakeCluster(Standard());
    EXPECT_EQ((std::vector<WString>{u"N1", u"N2", u"N3"}),
        NodeIds([&](Por::ItemProcessor<ClusterApi::Node>& p) { cluster->ProcessNodes(p); }));
    EXPECT_EQ((std::vector<WString>{u"N1", u"N2"}),
        AgentIds([&](Por::ItemProcessor<ClusterApi::NodeAgent>& p) { cluster->ProcessNodeAgents(p); }));

    Collector<ClusterApi::Node> untilN2([](ClusterApi::Node& node) { return node.GetNodeId(); }, u"N2");
    cluster->ProcessNodes(untilN2);
    EXPECT_EQ((std::vector<WString>{u"N1", u"N2"}), untilN2.items);

    WithApplication(*cluster, u"A2", [](ClusterApi::Application& application) {
        EXPECT_EQ((std::vector<WString>{u"N3"}),
            NodeIds([&](Por::ItemProcessor<ClusterApi::Node>& p) { application.ProcessNodes(p); }));
        EXPECT_TRUE(
            AgentIds([&](Por::ItemProcessor<ClusterApi::NodeAgent>& p) { application.ProcessNodeAgents(p); }).empty());
    });
    const std::auto_ptr<ClusterApi::Resource> resource = cluster->GetResource(u"R1");
    EXPECT_EQ((std::vector<WString>{u"N1", u"N2"}),
        AgentIds([&](Por::ItemProcessor<ClusterApi::NodeAgent>& p) { resource->ProcessNodeAgents(p); }));
}

TEST(ClusterApiTest, NodeAgentsAreFoundByHostGuidOrItsText)
{
    const std::auto_ptr<ClusterApi::Cluster> cluster = MakeCluster(Standard());
    const std::auto_ptr<ClusterApi::NodeAgent> agent = cluster->GetNodeAgent(kHostA);
    EXPECT_TRUE(agent->GetNodeId() == u"N1");
    EXPECT_TRUE(agent->GetNodeName() == u"alpha");
    EXPECT_TRUE(agent->GetHostId() == kHostA);
    EXPECT_TRUE(cluster->GetNodeAgent(WString(u"0000beef-1a2b-3c4d-9e8f-706152433425"))->GetNodeId() == u"N2");
    EXPECT_TRUE(cluster->GetNodeAgent(kHostAText)->GetNodeId() == u"N1");
    EXPECT_TRUE(cluster->GetResource(u"R1")->GetNodeAgent(ClusterFixtures::kHostB)->GetNodeName() == u"beta");

    // A host entry may name a node without "HostId": the agent exists, its host id does not.
    ClusterTable table = Standard();
    table.hosts.push_back({u"12345678-1A2B-3C4D-9E8F-706152433425", u"N3"});
    const std::auto_ptr<ClusterApi::NodeAgent> hostless = MakeCluster(table)->GetNodeAgent(kHostUnknown);
    EXPECT_TRUE(hostless->GetNodeId() == u"N3");
    const Common::Error empty = TestSupport::ThrownError([&] { hostless->GetHostId(); });
    EXPECT_EQ(0xAC0001U, empty.GetCode());
    EXPECT_TRUE(empty.GetMessage() == u"Необязательное значение - NULL.");
}

namespace
{
    // Node N2 has a single string as its addresses.
    ClusterTable StringAddresses()
    {
        ClusterTable table = Standard();
        table.nodes[1].addresses = Str(u"10.0.0.9");
        return table;
    }

    // R1 names N4, which the cluster lacks; R3 belongs to "a1", not "A1".
    ClusterTable LooseMembers()
    {
        ClusterTable table = Standard();
        table.resources[0].nodes.push_back(u"N4");
        table.resources[2].applicationId = u"a1";
        return table;
    }
}

TEST(ClusterApiTest, LookupsFailWithTheirCodesAndTexts)
{
    typedef std::function<void(const ClusterApi::Cluster&)> Call;
    const WString nodeN3 = u"Узел кластера не найден. Идентификатор узла: N3.";
    const WString hostA = u"Узел кластера не найден. Идентификатор хоста: " + kHostAText + u".";
    const WString unknownHost = u"Узел кластера не найден. Идентификатор хоста: 12345678-1A2B-3C4D-9E8F-706152433425.";
    const WString arrayExpected = u"POR: There is a mismatch in object internal structure. Expected object type is "
                                  u"'array', actual object type is 'string'.";
    const struct
    {
        const char* name;
        ClusterTable (*fixture)();
        Call call;
        std::uint32_t code;
        WString message;
    } cases[] = {
        {"cluster node", Standard, [](const ClusterApi::Cluster& c) { c.GetNode(u"N9"); }, 0x1BE0018,
            u"Узел кластера не найден. Идентификатор узла: N9."},
        {"braced host text", Standard,
            [](const ClusterApi::Cluster& c) { c.GetNodeAgent(WString(u"{ABCDEF01-1A2B-3C4D-9E8F-706152433425}")); },
            0x131001A, u"Узел кластера не найден. Идентификатор хоста: {ABCDEF01-1A2B-3C4D-9E8F-706152433425}."},
        {"host text", Standard, [](const ClusterApi::Cluster& c) { c.GetNodeAgent(WString(u"host-a")); }, 0x131001A,
            u"Узел кластера не найден. Идентификатор хоста: host-a."},
        {"unknown host", Standard, [](const ClusterApi::Cluster& c) { c.GetNodeAgent(kHostUnknown); }, 0x1BE001A,
            unknownHost},
        {"cluster resource", Standard, [](const ClusterApi::Cluster& c) { c.GetResource(u"R9"); }, 0x1BE001B,
            u"Кластерный ресурс не найден. Идентификатор ресурса: R9."},
        {"node not of the resource", Standard,
            [](const ClusterApi::Cluster& c) { c.GetResource(u"R1")->GetNode(u"N3"); }, 0x1310018, nodeN3},
        {"host not of the resource", Standard,
            [](const ClusterApi::Cluster& c) { c.GetResource(u"R3")->GetNodeAgent(kHostA); }, 0x131001A, hostA},
        {"unknown host of a resource", Standard,
            [](const ClusterApi::Cluster& c) { c.GetResource(u"R1")->GetNodeAgent(kHostUnknown); }, 0x1BE001A,
            unknownHost},
        {"missing node of a resource", LooseMembers,
            [](const ClusterApi::Cluster& c) { c.GetResource(u"R1")->GetNode(u"N4"); }, 0x1BE0018,
            u"Узел кластера не найден. Идентификатор узла: N4."},
        {"node not of the application", Standard,
            [](const ClusterApi::Cluster& c) {
                WithApplication(c, u"A1", [](ClusterApi::Application& a) { a.GetNode(u"N3"); });
            },
            0x1310018, nodeN3},
        {"host not of the application", Standard,
            [](const ClusterApi::Cluster& c) {
                WithApplication(c, u"A2", [](ClusterApi::Application& a) { a.GetNodeAgent(kHostA); });
            },
            0x131001A, hostA},
        {"resource of another application", Standard,
            [](const ClusterApi::Cluster& c) {
                WithApplication(c, u"A2", [](ClusterApi::Application& a) { a.GetResource(u"R1"); });
            },
            0x131001B, u"Кластерный ресурс не найден. Идентификатор ресурса: R1."},
        {"resource of an application differing by case", LooseMembers,
            [](const ClusterApi::Cluster& c) {
                WithApplication(c, u"A1", [](ClusterApi::Application& a) { a.GetResource(u"R3"); });
            },
            0x131001B, u"Кластерный ресурс не найден. Идентификатор ресурса: R3."},
        {"missing resource of an application", Standard,
            [](const ClusterApi::Cluster& c) {
                WithApplication(c, u"A1", [](ClusterApi::Application& a) { a.GetResource(u"R9"); });
            },
            0x1BE001B, u"Кластерный ресурс не найден. Идентификатор ресурса: R9."},
        {"addresses not an array: GetNode", StringAddresses, [](const ClusterApi::Cluster& c) { c.GetNode(u"N2"); },
            0xFA000A, arrayExpected},
        {"addresses not an array: GetNodeByName", StringAddresses,
            [](const ClusterApi::Cluster& c) { c.GetNodeByName(u"BETA"); }, 0xFA000A, arrayExpected},
        {"addresses not an array: ProcessNodes", StringAddresses,
            [](const ClusterApi::Cluster& c) {
                NodeIds([&](Por::ItemProcessor<ClusterApi::Node>& p) { c.ProcessNodes(p); });
            },
            0xFA000A, arrayExpected},
        {"addresses not an array: GetNodeAgent", StringAddresses,
            [](const ClusterApi::Cluster& c) { c.GetNodeAgent(ClusterFixtures::kHostB); }, 0, u""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::auto_ptr<ClusterApi::Cluster> cluster = MakeCluster(c.fixture());
        const Common::Error error = TestSupport::ThrownError([&] { c.call(*cluster); });
        EXPECT_EQ(c.code, error.GetCode());
        EXPECT_TRUE(error.GetMessage() == c.message) << Utf8(error.GetMessage());
    }
}

TEST(ClusterApiTest, EnumerationStoppedByAnErrorKeepsTheMembersBeforeIt)
{
    const std::auto_ptr<ClusterApi::Cluster> cluster = MakeCluster(LooseMembers());
    const std::auto_ptr<ClusterApi::Resource> resource = cluster->GetResource(u"R1");
    Collector<ClusterApi::Node> nodes([](ClusterApi::Node& node) { return node.GetNodeId(); });
    EXPECT_EQ(0x1BE0018U, TestSupport::CodeOf([&] { resource->ProcessNodes(nodes); }));
    EXPECT_EQ((std::vector<WString>{u"N1", u"N2"}), nodes.items);
}

TEST(ClusterApiTest, ApplicationsReachOnlyTheirOwnResources)
{
    const std::auto_ptr<ClusterApi::Cluster> cluster = MakeCluster(LooseMembers());
    WithApplication(*cluster, u"A1", [](ClusterApi::Application& application) {
        EXPECT_TRUE(application.GetApplicationName() == u"First group");
        EXPECT_TRUE(application.GetOwnerNode().value == u"N1");
        EXPECT_TRUE(application.GetAttribute(u"State") == u"online");
        EXPECT_TRUE(application.GetNode(u"N2")->GetNodeName() == u"beta");
        EXPECT_TRUE(application.GetNodeAgent(ClusterFixtures::kHostB)->GetNodeId() == u"N2");
        // R3 belongs to "a1": ids compare exactly.
        EXPECT_EQ((std::vector<WString>{u"res one", u"res two"}),
            ResourceIds([&](Por::ItemProcessor<ClusterApi::Resource>& p) { application.ProcessResources(p); }));
        Collector<ClusterApi::Resource> first(
            [](ClusterApi::Resource& resource) { return resource.GetResourceText(); }, u"res one");
        application.ProcessResources(first);
        EXPECT_EQ((std::vector<WString>{u"res one"}), first.items);
        EXPECT_TRUE(application.GetResource(u"R2")->GetResourceName() == u"VM 1");

        Collector<const ClusterManager::Attribute> attributes(
            [](const ClusterManager::Attribute& a) { return a.first + u"=" + a.second; });
        application.ProcessAttributes(attributes);
        EXPECT_EQ((std::vector<WString>{u"Kind=vm", u"State=online"}), attributes.items);
    });
    WithApplication(*cluster, u"A2", [](ClusterApi::Application& application) {
        EXPECT_TRUE(application.GetOwnerNode().is_null);
        EXPECT_TRUE(
            ResourceIds([&](Por::ItemProcessor<ClusterApi::Resource>& p) { application.ProcessResources(p); }).empty());
    });
}

TEST(ClusterApiTest, PropertySearchTakesTheStringOfTheExactName)
{
    const std::auto_ptr<ClusterApi::Cluster> cluster = MakeCluster(Standard());
    const std::auto_ptr<ClusterApi::Resource> resource = cluster->GetResource(u"R2");
    EXPECT_TRUE(resource->GetApplicationId() == u"A1");
    EXPECT_TRUE(resource->GetOwnerNode().is_null);

    const struct
    {
        std::string name;
        bool common;
        WString value;
    } cases[] = {
        {"Type", true, u"Virtual Machine"},
        {"Name", true, u"vm"},
        {"type", true, u"kept"},
        {"VmID", true, u"kept"},
        {"VmID", false, u"{42}"},
    };
    for (const auto& c : cases)
    {
        WString value = u"kept";
        ClusterApi::PropertySearch<Common::WChar> search(c.name, value);
        if (c.common)
            resource->ProcessCommonProperties(search);
        else
            resource->ProcessPrivateProperties(search);
        EXPECT_TRUE(value == c.value) << c.name;
    }

    // The first match ends the enumeration; another kind is a type mismatch.
    const ClusterUnit unit = Build(Standard());
    const ClusterManager::View::Object view(unit.get());
    WString value;
    ClusterApi::PropertySearch<Common::WChar> clusterId("ClusterID", value);
    EXPECT_TRUE(clusterId.Process(Por::Util::GetProperty(ClusterManager::View::Cluster::Key(view), "ClusterID")));
    EXPECT_TRUE(value == u"CL-1");
    ClusterApi::PropertySearch<Common::WChar> flag("IsAggregated", value);
    EXPECT_EQ(0xFA000AU,
        TestSupport::CodeOf([&] { Por::Util::EnumerateProperties(ClusterManager::View::Cluster::Key(view), flag); }));
    EXPECT_TRUE(value == u"CL-1");
}

TEST(ClusterApiTest, ObjectsFromLookupsOutliveTheClusterObject)
{
    std::auto_ptr<ClusterApi::Node> node;
    std::auto_ptr<ClusterApi::NodeAgent> agent;
    std::auto_ptr<ClusterApi::Resource> resource;
    {
        std::auto_ptr<ClusterApi::Cluster> cluster = MakeCluster(Standard());
        node = cluster->GetNode(u"N1");
        agent = cluster->GetNodeAgent(ClusterFixtures::kHostB);
        resource = cluster->GetResource(u"R1");
    }
    EXPECT_TRUE(node->GetNodeName() == u"alpha");
    EXPECT_EQ((std::vector<WString>{u"10.0.0.1", u"10.0.0.2"}), node->GetIPAddresses());
    EXPECT_TRUE(agent->GetHostId() == ClusterFixtures::kHostB);
    EXPECT_TRUE(resource->GetResourceName() == u"Disk 1");
    const std::auto_ptr<ClusterApi::Node> next = resource->GetNode(u"N2");
    resource.reset();
    EXPECT_TRUE(next->GetNodeName() == u"beta");
    EXPECT_TRUE(next->GetClusterId() == u"CL-1");
}

TEST(ClusterApiTest, NoClusterObjectIsRefused)
{
    EXPECT_EQ(0xFA000BU, TestSupport::CodeOf([] { ClusterApi::CreateCluster(ClusterUnit()); }));
}

TEST(ClusterApiTest, ClusterIdIsTheFirstOfTheIdentityEverywhere)
{
    const ClusterManager::ClusterIdentity expected(u"CL-1", kTypeId);
    const std::auto_ptr<ClusterApi::Cluster> cluster = MakeCluster(Standard());
    EXPECT_TRUE(cluster->GetClusterIdentity() == expected);
    EXPECT_TRUE(cluster->GetClusterId() == expected.first);
    EXPECT_TRUE(cluster->GetClusterType() == ClusterManager::ClusterType(kTypeId, u"Failover"));
    EXPECT_TRUE(cluster->GetClusterText() == u"cluster text");

    const std::auto_ptr<ClusterApi::Node> node = cluster->GetNode(u"N2");
    EXPECT_TRUE(node->GetClusterIdentity() == expected);
    EXPECT_TRUE(node->GetClusterId() == expected.first);
    const std::auto_ptr<ClusterApi::NodeAgent> agent = cluster->GetNodeAgent(kHostA);
    EXPECT_TRUE(agent->GetClusterIdentity() == expected);
    EXPECT_TRUE(agent->GetClusterId() == expected.first);
    const std::auto_ptr<ClusterApi::Resource> resource = cluster->GetResource(u"R3");
    EXPECT_TRUE(resource->GetClusterIdentity() == expected);
    EXPECT_TRUE(resource->GetClusterId() == expected.first);
    EXPECT_TRUE(resource->GetOwnerNode().value == u"N3");
}

// Callers outside the subsystem see only the interfaces: their entries must
// stay where they are. The resource-container operations follow in the
// table of the second base.
TEST(ClusterApiTest, VirtualOrder)
{
    using namespace ClusterApi;
    using TestSupport::VirtualSlot;
    EXPECT_EQ(2U, VirtualSlot(&NodeContainer::GetNode));
    EXPECT_EQ(3U, VirtualSlot(&NodeContainer::GetNodeAgent));
    EXPECT_EQ(4U, VirtualSlot(&NodeContainer::ProcessNodes));
    EXPECT_EQ(5U, VirtualSlot(&NodeContainer::ProcessNodeAgents));
    EXPECT_EQ(2U, VirtualSlot(&ResourceContainer::GetResource));
    EXPECT_EQ(3U, VirtualSlot(&ResourceContainer::ProcessResources));

    EXPECT_EQ(2U, VirtualSlot(&Cluster::GetNode));
    typedef std::auto_ptr<NodeAgent> (Cluster::*AgentByGuid)(const Common::Guid&) const;
    typedef std::auto_ptr<NodeAgent> (Cluster::*AgentByText)(const Common::WString&) const;
    EXPECT_EQ(3U, VirtualSlot(static_cast<AgentByGuid>(&Cluster::GetNodeAgent)));
    EXPECT_EQ(5U, VirtualSlot(&Cluster::ProcessNodeAgents));
    EXPECT_EQ(6U, VirtualSlot(&Cluster::GetClusterText));
    EXPECT_EQ(7U, VirtualSlot(&Cluster::GetClusterId));
    EXPECT_EQ(8U, VirtualSlot(&Cluster::GetClusterIdentity));
    EXPECT_EQ(9U, VirtualSlot(&Cluster::GetClusterType));
    EXPECT_EQ(10U, VirtualSlot(&Cluster::GetNodeByName));
    EXPECT_EQ(11U, VirtualSlot(static_cast<AgentByText>(&Cluster::GetNodeAgent)));
    EXPECT_EQ(12U, VirtualSlot(&Cluster::ProcessApplications));
    EXPECT_EQ(2U, VirtualSlot(&Cluster::GetResource));
    EXPECT_EQ(3U, VirtualSlot(&Cluster::ProcessResources));

    EXPECT_EQ(2U, VirtualSlot(&Node::GetNodeName));
    EXPECT_EQ(3U, VirtualSlot(&Node::GetClusterId));
    EXPECT_EQ(4U, VirtualSlot(&Node::GetClusterIdentity));
    EXPECT_EQ(5U, VirtualSlot(&Node::GetNodeId));
    EXPECT_EQ(6U, VirtualSlot(&Node::GetIPAddresses));

    EXPECT_EQ(2U, VirtualSlot(&NodeAgent::GetHostId));
    EXPECT_EQ(3U, VirtualSlot(&NodeAgent::GetClusterId));
    EXPECT_EQ(4U, VirtualSlot(&NodeAgent::GetClusterIdentity));
    EXPECT_EQ(5U, VirtualSlot(&NodeAgent::GetNodeName));
    EXPECT_EQ(6U, VirtualSlot(&NodeAgent::GetNodeId));

    EXPECT_EQ(5U, VirtualSlot(&Resource::ProcessNodeAgents));
    EXPECT_EQ(6U, VirtualSlot(&Resource::GetResourceName));
    EXPECT_EQ(7U, VirtualSlot(&Resource::GetResourceText));
    EXPECT_EQ(8U, VirtualSlot(&Resource::GetApplicationId));
    EXPECT_EQ(9U, VirtualSlot(&Resource::ProcessCommonProperties));
    EXPECT_EQ(10U, VirtualSlot(&Resource::ProcessPrivateProperties));
    EXPECT_EQ(11U, VirtualSlot(&Resource::GetClusterId));
    EXPECT_EQ(12U, VirtualSlot(&Resource::GetClusterIdentity));
    EXPECT_EQ(13U, VirtualSlot(&Resource::GetOwnerNode));

    EXPECT_EQ(5U, VirtualSlot(&Application::ProcessNodeAgents));
    EXPECT_EQ(6U, VirtualSlot(&Application::GetApplicationId));
    EXPECT_EQ(7U, VirtualSlot(&Application::GetApplicationName));
    EXPECT_EQ(8U, VirtualSlot(&Application::GetOwnerNode));
    EXPECT_EQ(9U, VirtualSlot(&Application::GetAttribute));
    EXPECT_EQ(10U, VirtualSlot(&Application::ProcessAttributes));
    EXPECT_EQ(2U, VirtualSlot(&Application::GetResource));
    EXPECT_EQ(3U, VirtualSlot(&Application::ProcessResources));

    static_assert(!std::is_copy_constructible<Cluster>::value, "interfaces are not copyable");
    static_assert(std::has_virtual_destructor<Node>::value, "owned through the interface");
}
