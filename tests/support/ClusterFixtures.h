#pragma once

// Cluster objects as the agent stores them, built from a compact table.

#include "common/Guid.h"
#include "common/Types.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <utility>
#include <vector>

namespace ClusterFixtures
{
    typedef Common::WString WString;

    // The value of one field, or its absence.
    struct Field
    {
        enum Kind
        {
            Absent,
            Text,
            Guid,
            Strings,
            Flag
        };

        Kind kind;
        WString text;
        Common::Guid guid;
        std::vector<WString> strings;
        bool flag;
    };

    Field None();
    Field Str(const WString& text);
    Field GuidOf(const Common::Guid& guid);
    Field List(const std::vector<WString>& strings);
    Field Bool(bool flag);

    // Name -> 16-bit string, in table order.
    typedef std::vector<std::pair<std::string, WString>> Strings;

    struct NodeRow
    {
        WString id;
        WString name;
        Field hostId;
        Field addresses;
    };

    // Property name (a host's GUID text) -> "NodeId".
    struct HostRow
    {
        WString key;
        WString nodeId;
    };

    struct ResourceRow
    {
        WString id;
        WString text;
        WString name;
        WString applicationId;
        Field ownerNode;
        std::vector<WString> nodes;
        Strings commonProperties;
        Strings privateProperties;
    };

    struct ApplicationRow
    {
        WString key;
        WString id;
        WString name;
        Field ownerNode;
        Strings attributes;
        std::vector<WString> nodes;
    };

    struct ClusterTable
    {
        WString clusterId;
        WString typeId;
        WString typeName;
        // "ClusterType" as an array of ("first", "second") pairs.
        bool typeAsMap;
        bool aggregated;
        Field keyHostId;
        WString clusterText;
        Field localNodeId;
        std::vector<NodeRow> nodes;
        std::vector<HostRow> hosts;
        std::vector<ResourceRow> resources;
        std::vector<ApplicationRow> applications;
    };

    typedef boost::shared_ptr<const Por::View::Unit> ClusterUnit;

    // A "ClusterManager::Cluster" object with the trait "Is" and its "Key".
    ClusterUnit Build(const ClusterTable& table);

    // Hosts of the standard cluster; kHostA runs node N1, kHostB node N2.
    extern const Common::Guid kHostA;
    extern const Common::Guid kHostB;
    // Named by no host entry.
    extern const Common::Guid kHostUnknown;

    // Three nodes N1 (host A, two addresses), N2 (host B, no addresses), N3
    // (no host); two applications; resources R1, R2 of application A1 and R3
    // of A2.
    ClusterTable Standard();
}
