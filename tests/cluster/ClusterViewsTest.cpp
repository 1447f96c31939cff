#include "support/ClusterFixtures.h"

#include "cluster/ClusterViews.h"
#include "common/Guid.h"
#include "common/Text.h"
#include "por/TypedAccess.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace ClusterFixtures;
namespace View = ClusterManager::View;
namespace Cluster = ClusterManager::View::Cluster;

namespace
{
    const WString kEmpty = u"<empty>";

    WString Join(const std::vector<WString>& items)
    {
        WString joined;
        for (const WString& item : items)
            joined += (joined.empty() ? u"" : u",") + item;
        return joined;
    }

    template <class T, class F>
    WString OrEmpty(const optional_type<T>& value, F text)
    {
        return value.is_null ? kEmpty : text(value.value);
    }

    WString Same(const WString& text) { return text; }

    std::string Utf8(const WString& text)
    {
        std::string bytes;
        Common::Utf16ToUtf8(bytes, text.c_str(), static_cast<std::uint32_t>(text.size()));
        return bytes;
    }

    Common::Guid ParseGuid(const WString& text)
    {
        std::string narrow(text.begin(), text.end());
        Common::Guid guid = Common::Guid();
        EXPECT_TRUE(Common::GuidFromString(guid, narrow.c_str())) << narrow;
        return guid;
    }

    // "first:second" of a reader argument.
    std::pair<WString, WString> Split(const WString& argument)
    {
        const std::size_t colon = argument.find(u':');
        return std::make_pair(
            argument.substr(0, colon), colon == WString::npos ? WString() : argument.substr(colon + 1));
    }

    // Collects what an enumeration passes and stops after `stopAt`.
    template <class T>
    class Collector : public Por::ItemProcessor<const T>
    {
    public:
        Collector(std::function<WString(const T&)> text, const WString& stopAt) : m_text(text), m_stopAt(stopAt) {}

        bool Process(const T& item) override
        {
            m_items.push_back(m_text(item));
            return m_items.back() == m_stopAt;
        }

        WString Result() const { return Join(m_items); }

    private:
        std::function<WString(const T&)> m_text;
        WString m_stopAt;
        std::vector<WString> m_items;
    };

    WString PropertyText(const Por::View::Property& property)
    {
        return Common::WidenCString(property.GetName().GetText()) + u"=" +
            Por::Util::GetUnitValue<Common::WString>(property.GetUnit());
    }

    View::Application ApplicationById(const View::Object& cluster, const WString& id)
    {
        class Finder : public Por::ItemProcessor<const View::Application>
        {
        public:
            explicit Finder(const WString& id) : m_id(id) {}

            bool Process(const View::Application& application) override
            {
                if (application.ApplicationId() != m_id)
                    return false;
                found = application;
                return true;
            }

            View::Application found;

        private:
            WString m_id;
        };
        Finder finder(id);
        Cluster::EnumerateApplications(cluster, finder);
        return finder.found;
    }

    typedef std::function<WString(const View::Object&, const WString&)> Reader;

    // The readers, each giving its result as text.
    const std::map<std::string, Reader>& Readers()
    {
        static const std::map<std::string, Reader> readers = {
            {"EnumerateNodes",
                [](const View::Object& c, const WString& stopAt) {
                    Collector<View::ClusterNode> nodes([](const View::ClusterNode& n) { return n.NodeId(); }, stopAt);
                    Cluster::EnumerateNodes(c, nodes);
                    return nodes.Result();
                }},
            {"FindNode",
                [](const View::Object& c, const WString& id) {
                    return OrEmpty(Cluster::FindNode(c, id), [](const View::ClusterNode& n) { return n.NodeName(); });
                }},
            {"NodeName", [](const View::Object& c, const WString& id) { return Cluster::GetNode(c, id).NodeName(); }},
            {"NodeId", [](const View::Object& c, const WString& id) { return Cluster::GetNode(c, id).NodeId(); }},
            {"HostId",
                [](const View::Object& c, const WString& id) {
                    return OrEmpty(Cluster::GetNode(c, id).HostId(), Common::GuidToWideString);
                }},
            {"NodeIPAddress",
                [](const View::Object& c, const WString& id) { return Join(Cluster::GetNode(c, id).NodeIPAddress()); }},
            {"FindNodeByHost",
                [](const View::Object& c, const WString& host) {
                    return OrEmpty(Cluster::FindNodeByHost(c, ParseGuid(host)),
                        [](const View::ClusterNode& n) { return n.NodeId(); });
                }},
            {"GetNodeByHost",
                [](const View::Object& c, const WString& host) {
                    return Cluster::GetNodeByHost(c, ParseGuid(host)).NodeId();
                }},
            {"ClusterType",
                [](const View::Object& c, const WString&) {
                    const ClusterManager::ClusterType type = Cluster::ClusterType(c);
                    return type.first + u"|" + type.second;
                }},
            {"Identity",
                [](const View::Object& c, const WString&) {
                    const ClusterManager::ClusterIdentity identity = Cluster::Identity(c);
                    return identity.first + u"|" + identity.second;
                }},
            {"ClusterText", [](const View::Object& c, const WString&) { return Cluster::ClusterText(c); }},
            {"GetKeyString", [](const View::Object& c, const WString& name) { return Cluster::GetKeyString(c, name); }},
            {"LocalNodeId",
                [](const View::Object& c, const WString&) { return OrEmpty(Cluster::LocalNodeId(c), Same); }},
            {"EnumerateResources",
                [](const View::Object& c, const WString& stopAt) {
                    Collector<View::Resource> resources(
                        [](const View::Resource& r) { return r.ResourceName(); }, stopAt);
                    Cluster::EnumerateResources(c, resources);
                    return resources.Result();
                }},
            {"FindResource",
                [](const View::Object& c, const WString& id) {
                    return OrEmpty(
                        Cluster::FindResource(c, id), [](const View::Resource& r) { return r.ResourceText(); });
                }},
            {"ResourceText",
                [](const View::Object& c, const WString& id) { return Cluster::GetResource(c, id).ResourceText(); }},
            {"ResourceApplicationId",
                [](const View::Object& c, const WString& id) { return Cluster::GetResource(c, id).ApplicationId(); }},
            {"ResourceOwnerNode",
                [](const View::Object& c, const WString& id) {
                    return OrEmpty(Cluster::GetResource(c, id).OwnerNode(), Same);
                }},
            {"ResourceHasNode",
                [](const View::Object& c, const WString& ids) {
                    const std::pair<WString, WString> id = Split(ids);
                    return WString(Cluster::GetResource(c, id.first).HasNode(id.second) ? u"true" : u"false");
                }},
            {"ResourceNodeIds",
                [](const View::Object& c, const WString& ids) {
                    const std::pair<WString, WString> id = Split(ids);
                    Collector<WString> names(Same, id.second);
                    Cluster::GetResource(c, id.first).EnumerateNodeIds(names);
                    return names.Result();
                }},
            {"CommonProperties",
                [](const View::Object& c, const WString& ids) {
                    const std::pair<WString, WString> id = Split(ids);
                    Collector<Por::View::Property> properties(PropertyText, id.second);
                    Cluster::GetResource(c, id.first).EnumerateCommonProperties(properties);
                    return properties.Result();
                }},
            {"PrivateProperties",
                [](const View::Object& c, const WString& id) {
                    Collector<Por::View::Property> properties(PropertyText, WString());
                    Cluster::GetResource(c, id).EnumeratePrivateProperties(properties);
                    return properties.Result();
                }},
            {"EnumerateApplications",
                [](const View::Object& c, const WString& stopAt) {
                    Collector<View::Application> applications(
                        [](const View::Application& a) { return a.ApplicationName(); }, stopAt);
                    Cluster::EnumerateApplications(c, applications);
                    return applications.Result();
                }},
            {"ApplicationOwnerNode",
                [](const View::Object& c, const WString& id) {
                    return OrEmpty(ApplicationById(c, id).OwnerNode(), Same);
                }},
            {"GetAttribute",
                [](const View::Object& c, const WString& ids) {
                    const std::pair<WString, WString> id = Split(ids);
                    return ApplicationById(c, id.first).GetAttribute(id.second);
                }},
            {"EnumerateAttributes",
                [](const View::Object& c, const WString& ids) {
                    const std::pair<WString, WString> id = Split(ids);
                    Collector<ClusterManager::Attribute> attributes(
                        [](const ClusterManager::Attribute& a) { return a.first + u"=" + a.second; }, id.second);
                    ApplicationById(c, id.first).EnumerateAttributes(attributes);
                    return attributes.Result();
                }},
            {"ApplicationHasNode",
                [](const View::Object& c, const WString& ids) {
                    const std::pair<WString, WString> id = Split(ids);
                    return WString(ApplicationById(c, id.first).HasNode(id.second) ? u"true" : u"false");
                }},
            {"ApplicationNodeIds",
                [](const View::Object& c, const WString& id) {
                    Collector<WString> names(Same, WString());
                    ApplicationById(c, id).EnumerateNodeIds(names);
                    return names.Result();
                }},
            // Readers of views that refer to nothing; the cluster is not touched.
            {"EmptyNode", [](const View::Object&, const WString&) { return View::ClusterNode().NodeName(); }},
            {"EmptyNodeHostId",
                [](const View::Object&, const WString&) {
                    return OrEmpty(View::ClusterNode().HostId(), Common::GuidToWideString);
                }},
            {"EmptyResource", [](const View::Object&, const WString&) { return View::Resource().ResourceName(); }},
            {"EmptyResourceHasNode",
                [](const View::Object&, const WString& id) {
                    return WString(View::Resource().HasNode(id) ? u"true" : u"false");
                }},
            {"EmptyApplication",
                [](const View::Object&, const WString&) { return View::Application().ApplicationId(); }},
        };
        return readers;
    }

    ClusterTable LowerCaseHostKeys()
    {
        ClusterTable table = Standard();
        table.hosts = {{u"abcdef01-1a2b-3c4d-9e8f-706152433425", u"N1"}};
        return table;
    }

    ClusterTable BracedHostKeys()
    {
        ClusterTable table = Standard();
        table.hosts = {{u"{ABCDEF01-1A2B-3C4D-9E8F-706152433425}", u"N1"}};
        return table;
    }

    ClusterTable DanglingHost()
    {
        ClusterTable table = Standard();
        table.hosts.push_back({u"12345678-1A2B-3C4D-9E8F-706152433425", u"N9"});
        return table;
    }

    // Stored under the low bytes of the id's units, "AB".
    ClusterTable WideNodeId()
    {
        ClusterTable table = Standard();
        table.nodes.push_back({u"\u0141\u0142", u"wide", None(), None()});
        return table;
    }

    ClusterTable MapShapedType()
    {
        ClusterTable table = Standard();
        table.typeAsMap = true;
        return table;
    }

    // Members of unexpected kinds.
    ClusterTable OddKinds()
    {
        ClusterTable table = Standard();
        table.nodes[0].hostId = Str(u"ABCDEF01-1A2B-3C4D-9E8F-706152433425");
        table.nodes[1].addresses = Str(u"10.0.0.9");
        table.resources[0].ownerNode = Bool(true);
        table.applications[0].ownerNode = GuidOf(kHostA);
        table.localNodeId = GuidOf(kHostA);
        return table;
    }

    ClusterTable NoOptionalFields()
    {
        ClusterTable table = Standard();
        table.localNodeId = None();
        return table;
    }

    struct ReaderCase
    {
        const char* fixtureName;
        ClusterTable (*fixture)();
        const char* reader;
        WString argument;
        WString value;
        std::uint32_t code;
        WString message;
    };

    ReaderCase Ok(
        const char* name, ClusterTable (*fixture)(), const char* reader, const WString& argument, const WString& value)
    {
        return ReaderCase{name, fixture, reader, argument, value, 0, WString()};
    }

    ReaderCase Fails(const char* name, ClusterTable (*fixture)(), const char* reader, const WString& argument,
        std::uint32_t code, const WString& message)
    {
        return ReaderCase{name, fixture, reader, argument, WString(), code, message};
    }

    const WString kHostAText = u"ABCDEF01-1A2B-3C4D-9E8F-706152433425";
    const WString kHostBText = u"0000BEEF-1A2B-3C4D-9E8F-706152433425";
    const WString kUnknownHostText = u"12345678-1A2B-3C4D-9E8F-706152433425";
    const WString kTypeId = u"94C56055-B971-4ec5-AD6E-86252D459DF0";
    const WString kIntegrity = u"Нарушение целостности информации о кластере.";
    const WString kArrayExpected =
        u"POR: There is a mismatch in object internal structure. Expected object type is 'array', actual object "
        u"type is 'string'.";
}

TEST(ClusterViewsTest, ReadersGiveValuesOrExactErrors)
{
    const ReaderCase cases[] = {
        Ok("standard", Standard, "EnumerateNodes", u"", u"N1,N2,N3"),
        Ok("standard", Standard, "EnumerateNodes", u"N2", u"N1,N2"),
        Ok("standard", Standard, "NodeName", u"N2", u"beta"),
        Ok("standard", Standard, "NodeId", u"N3", u"N3"),
        Ok("standard", Standard, "HostId", u"N1", kHostAText),
        Ok("standard", Standard, "HostId", u"N3", kEmpty),
        Ok("standard", Standard, "NodeIPAddress", u"N1", u"10.0.0.1,10.0.0.2"),
        Ok("standard", Standard, "NodeIPAddress", u"N2", u""),
        Ok("standard", Standard, "NodeIPAddress", u"N3", u""),
        // Ids compare exactly.
        Ok("standard", Standard, "FindNode", u"N9", kEmpty),
        Ok("standard", Standard, "FindNode", u"n1", kEmpty),
        Fails("standard", Standard, "NodeName", u"N9", 0x1BE0018, u"Узел кластера не найден. Идентификатор узла: N9."),
        Ok("standard", Standard, "FindNodeByHost", kHostBText, u"N2"),
        Ok("standard", Standard, "GetNodeByHost", kHostAText, u"N1"),
        Ok("standard", Standard, "FindNodeByHost", kUnknownHostText, kEmpty),
        Fails("standard", Standard, "GetNodeByHost", kUnknownHostText, 0x1BE001A,
            u"Узел кластера не найден. Идентификатор хоста: " + kUnknownHostText + u"."),
        // Host keys are the upper-case text without braces; others are not found.
        Ok("lower-case host keys", LowerCaseHostKeys, "FindNodeByHost", kHostAText, kEmpty),
        Fails("lower-case host keys", LowerCaseHostKeys, "GetNodeByHost", u"abcdef01-1a2b-3c4d-9e8f-706152433425",
            0x1BE001A, u"Узел кластера не найден. Идентификатор хоста: " + kHostAText + u"."),
        Fails("braced host keys", BracedHostKeys, "GetNodeByHost", kHostAText, 0x1BE001A,
            u"Узел кластера не найден. Идентификатор хоста: " + kHostAText + u"."),
        // A host entry naming a missing node is an error, not a miss.
        Fails("dangling host entry", DanglingHost, "FindNodeByHost", kUnknownHostText, 0x1BE0018,
            u"Узел кластера не найден. Идентификатор узла: N9."),
        Fails("dangling host entry", DanglingHost, "GetNodeByHost", kUnknownHostText, 0x1BE0018,
            u"Узел кластера не найден. Идентификатор узла: N9."),
        // Ids are looked up by the low bytes of their units.
        Ok("id above U+00FF", WideNodeId, "FindNode", u"\u0141\u0142", u"wide"),
        Ok("id above U+00FF", WideNodeId, "FindNode", u"AB", u"wide"),
        // Kept under "AB", so it comes first; its "NodeId" is as stored.
        Ok("id above U+00FF", WideNodeId, "EnumerateNodes", u"", u"\u0141\u0142,N1,N2,N3"),
        Ok("standard", Standard, "ClusterType", u"", kTypeId + u"|Failover"),
        Ok("map-shaped type", MapShapedType, "ClusterType", u"", kTypeId + u"|Failover"),
        Ok("standard", Standard, "Identity", u"", u"CL-1|" + kTypeId),
        Ok("map-shaped type", MapShapedType, "Identity", u"", u"CL-1|" + kTypeId),
        Ok("standard", Standard, "ClusterText", u"", u"cluster text"),
        Ok("standard", Standard, "GetKeyString", u"ClusterTypeID", kTypeId),
        Fails("standard", Standard, "GetKeyString", u"Missing", 0xFA0016, u"POR: The array element cannot be found."),
        Fails("standard", Standard, "GetKeyString", u"IsAggregated", 0xFA000A,
            u"POR: There is a mismatch in object internal structure. Expected object type is 'string', actual object "
            u"type is 'boolean'."),
        Ok("standard", Standard, "LocalNodeId", u"", u"N1"),
        Ok("no optional fields", NoOptionalFields, "LocalNodeId", u"", kEmpty),
        // Optional fields of another kind read as empty; the addresses must be an array.
        Ok("odd kinds", OddKinds, "HostId", u"N1", kEmpty),
        Ok("odd kinds", OddKinds, "LocalNodeId", u"", kEmpty),
        Ok("odd kinds", OddKinds, "ResourceOwnerNode", u"R1", kEmpty),
        Ok("odd kinds", OddKinds, "ApplicationOwnerNode", u"A1", kEmpty),
        Fails("odd kinds", OddKinds, "NodeIPAddress", u"N2", 0xFA000A, kArrayExpected),
        Ok("odd kinds", OddKinds, "NodeName", u"N2", u"beta"),
        Ok("standard", Standard, "EnumerateResources", u"", u"Disk 1,VM 1,IP 1"),
        Ok("standard", Standard, "EnumerateResources", u"Disk 1", u"Disk 1"),
        Ok("standard", Standard, "FindResource", u"R2", u"res two"),
        Ok("standard", Standard, "FindResource", u"R9", kEmpty),
        Fails("standard", Standard, "ResourceText", u"R9", 0x1BE001B,
            u"Кластерный ресурс не найден. Идентификатор ресурса: R9."),
        Ok("standard", Standard, "ResourceApplicationId", u"R3", u"A2"),
        Ok("standard", Standard, "ResourceOwnerNode", u"R1", u"N1"),
        Ok("standard", Standard, "ResourceOwnerNode", u"R2", kEmpty),
        Ok("standard", Standard, "ResourceHasNode", u"R1:N2", u"true"),
        Ok("standard", Standard, "ResourceHasNode", u"R1:N3", u"false"),
        Ok("standard", Standard, "ResourceNodeIds", u"R1:", u"N1,N2"),
        Ok("standard", Standard, "ResourceNodeIds", u"R1:N1", u"N1"),
        Ok("standard", Standard, "CommonProperties", u"R2:", u"Name=vm,Type=Virtual Machine"),
        Ok("standard", Standard, "CommonProperties", u"R2:Name=vm", u"Name=vm"),
        Ok("standard", Standard, "PrivateProperties", u"R2", u"VmID={42}"),
        Ok("standard", Standard, "PrivateProperties", u"R3", u""),
        Ok("standard", Standard, "EnumerateApplications", u"", u"First group,Second group"),
        Ok("standard", Standard, "EnumerateApplications", u"First group", u"First group"),
        Ok("standard", Standard, "ApplicationOwnerNode", u"A1", u"N1"),
        Ok("standard", Standard, "ApplicationOwnerNode", u"A2", kEmpty),
        Ok("standard", Standard, "GetAttribute", u"A1:State", u"online"),
        Fails(
            "standard", Standard, "GetAttribute", u"A1:Missing", 0xFA000D, u"POR: Property 'Missing' cannot be found."),
        Ok("standard", Standard, "EnumerateAttributes", u"A1:", u"Kind=vm,State=online"),
        Ok("standard", Standard, "EnumerateAttributes", u"A1:Kind=vm", u"Kind=vm"),
        Ok("standard", Standard, "ApplicationHasNode", u"A2:N3", u"true"),
        Ok("standard", Standard, "ApplicationHasNode", u"A2:N1", u"false"),
        Ok("standard", Standard, "ApplicationNodeIds", u"A1", u"N1,N2"),
        Fails("empty view", Standard, "EmptyNode", u"", 0x1BE0014, kIntegrity),
        Fails("empty view", Standard, "EmptyNodeHostId", u"", 0x1BE0014, kIntegrity),
        Fails("empty view", Standard, "EmptyResource", u"", 0x1BE0014, kIntegrity),
        Fails("empty view", Standard, "EmptyResourceHasNode", u"N1", 0x1BE0014, kIntegrity),
        Fails("empty view", Standard, "EmptyApplication", u"", 0x1BE0014, kIntegrity),
    };

    for (const ReaderCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.fixtureName) + " / " + c.reader + "(" + Utf8(c.argument) + ")");
        const ClusterUnit unit = Build(c.fixture());
        const View::Object cluster(unit.get());
        const Reader& reader = Readers().at(c.reader);
        WString value;
        const Common::Error error = TestSupport::ThrownError([&] { value = reader(cluster, c.argument); });
        EXPECT_EQ(c.code, error.GetCode());
        if (c.code == 0)
            EXPECT_TRUE(value == c.value) << Utf8(value);
        else
            EXPECT_TRUE(error.GetMessage() == c.message) << Utf8(error.GetMessage());
    }
}

TEST(ClusterViewsTest, FailoverClusterTypeNamesItsCatalogueText)
{
    const ClusterManager::ClusterType type = ClusterManager::GetFailoverClusterType();
    EXPECT_TRUE(ClusterManager::GetTypeId(type) == u"94C56055-B971-4ec5-AD6E-86252D459DF0");
    EXPECT_TRUE(type.second == u"Кластеры Windows");
}
