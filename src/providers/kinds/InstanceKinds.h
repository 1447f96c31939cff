#pragma once

#include "common/Types.h"
#include "core/Addon.h"
#include "typemeta/Instance.h"

#include <cstdint>
#include <memory>

// The five instance kinds of the virtual inventory: clusters and the servers
// that are no clustered ESX servers under the hosts-and-clusters group, the
// clustered servers (hosts) under their cluster, desktop hypervisors under
// the workstations group, and machines under the all-machines group and
// their server and cluster.
namespace Qarn
{
    namespace Pvk
    {
        // The instance parameters the kinds read; an absent one reads empty.
        inline constexpr Common::WChar kTypeParameter[] = u"Type";
        inline constexpr Common::WChar kVirtualClusterParameter[] = u"VirtualCluster";
        inline constexpr Common::WChar kServerParameter[] = u"Server";

        // Instance types of the servers, hosts and workstations, and of the
        // clusters; machines have kMachineInstanceType.
        const std::uint32_t kServerInstanceType = 5;
        const std::uint32_t kClusterInstanceType = 7;

        // "VirtualCluster" present, whatever its value.
        bool HasVirtualCluster(const InstanceManagement::Instance& instance);
        // "Type" is exactly "vmwesx".
        bool IsEsxInstance(const InstanceManagement::Instance& instance);

        // Each builds its add-on with the number 1; `centralized` selects
        // component 177 over 129 for the instances.
        void CreateVirtualClustersProviderAddOn(std::auto_ptr<Core::Addon>& addon, bool centralized);
        void CreateVirtualMachinesProviderAddOn(std::auto_ptr<Core::Addon>& addon, bool centralized);
        void CreateVirtualServersProviderAddOn(std::auto_ptr<Core::Addon>& addon, bool centralized);
        void CreateVirtualHostsProviderAddOn(std::auto_ptr<Core::Addon>& addon, bool centralized);
        void CreateVirtualWorkstationsProviderAddOn(std::auto_ptr<Core::Addon>& addon, bool centralized);
    }
}
