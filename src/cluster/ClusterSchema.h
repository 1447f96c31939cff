#pragma once

#include "common/Types.h"

#include <utility>

// Names of the stored failover-cluster objects. Lookups narrow them to
// 8-bit property names.
namespace ClusterManager
{
    namespace Schema
    {
        // Class names, the values of the "Is" trait.
        constexpr Common::WChar kClusterClass[] = u"ClusterManager::Cluster";
        constexpr Common::WChar kClusterNodesClass[] = u"ClusterManager::ClusterNodes";
        constexpr Common::WChar kClusterResourceClass[] = u"ClusterManager::ClusterResource";
        constexpr Common::WChar kClusterMachineInfoClass[] = u"ClusterManager::ClusterMachineInfo";

        constexpr Common::WChar kIs[] = u"Is";
        constexpr Common::WChar kKey[] = u"Key";

        // Key fields; "HostId" is a node field as well.
        constexpr Common::WChar kClusterId[] = u"ClusterID";
        constexpr Common::WChar kClusterTypeId[] = u"ClusterTypeID";
        constexpr Common::WChar kIsAggregated[] = u"IsAggregated";
        constexpr Common::WChar kHostId[] = u"HostId";

        // Cluster fields.
        constexpr Common::WChar kCluster[] = u"Cluster";
        constexpr Common::WChar kClusterType[] = u"ClusterType";
        constexpr Common::WChar kClusterTypeName[] = u"ClusterTypeName";
        constexpr Common::WChar kLocalNodeId[] = u"LocalNodeId";

        // Member collections; resources and applications have "Nodes" too.
        constexpr Common::WChar kNodes[] = u"Nodes";
        constexpr Common::WChar kResources[] = u"Resources";
        constexpr Common::WChar kApplications[] = u"Applications";
        constexpr Common::WChar kHosts[] = u"Hosts";

        // Node fields.
        constexpr Common::WChar kNodeId[] = u"NodeId";
        constexpr Common::WChar kNodeName[] = u"NodeName";
        constexpr Common::WChar kNodeIpAddress[] = u"NodeIPAddress";
        constexpr Common::WChar kNodeState[] = u"NodeState";

        // Resource fields; applications have "OwnerNode" too.
        constexpr Common::WChar kResource[] = u"Resource";
        constexpr Common::WChar kResourceName[] = u"ResourceName";
        constexpr Common::WChar kResourceType[] = u"ResourceType";
        constexpr Common::WChar kResourceTypes[] = u"ResourceTypes";
        constexpr Common::WChar kResourceCommonProperties[] = u"ResourceCommonProperties";
        constexpr Common::WChar kResourcePrivateProperties[] = u"ResourcePrivateProperties";
        constexpr Common::WChar kOwnerNode[] = u"OwnerNode";

        // Application fields; resources have "ApplicationId" too.
        constexpr Common::WChar kApplicationId[] = u"ApplicationId";
        constexpr Common::WChar kApplicationName[] = u"ApplicationName";
        constexpr Common::WChar kApplicationAttributes[] = u"ApplicationAttributes";

        constexpr Common::WChar kMachineInfo[] = u"MachineInfo";

        // The pattern trait of the cluster query.
        constexpr Common::WChar kValueIn[] = u"ValueIn";
    }

    // First the type id, then the type name.
    typedef std::pair<Common::WString, Common::WString> ClusterType;
    // First the cluster id, then the cluster type id.
    typedef std::pair<Common::WString, Common::WString> ClusterIdentity;

    inline const Common::WString& GetTypeId(const ClusterType& type) { return type.first; }
    inline const Common::WString& GetClusterId(const ClusterIdentity& identity) { return identity.first; }

    // The one cluster type the module names.
    constexpr Common::WChar kFailoverClusterTypeId[] = u"94C56055-B971-4ec5-AD6E-86252D459DF0";

    // Its id and its catalogue name; the name is empty before the catalogue
    // is loaded, so it is read on each call.
    ClusterType GetFailoverClusterType();
}
