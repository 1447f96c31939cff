#pragma once

#include "common/Types.h"
#include "items/ItemKey.h"

#include <cstdint>

namespace Qarn
{
    namespace Pvk
    {
        // Item-type ids of the virtual inventory.
        inline constexpr char kMachineTypeId[] = "vok::vm::machine";
        inline constexpr char kServerTypeId[] = "vok::vm::server";
        inline constexpr char kHostTypeId[] = "vok::vm::host";
        inline constexpr char kWorkstationTypeId[] = "vok::vm::workstation";
        inline constexpr char kClusterTypeId[] = "vok::vm::cluster";
        inline constexpr char kDiskTypeId[] = "vok::vm::disk";
        inline constexpr char kVolumeTypeId[] = "vok::vm::volume";
        inline constexpr char kFreeSpaceTypeId[] = "vok::vm::free_space";
        inline constexpr char kDiskGroupTypeId[] = "vok::vm::disk_group";
        inline constexpr char kMachinesRootTypeId[] = "vok::vm::machines_root";
        inline constexpr char kAllMachinesTypeId[] = "vok::vm::all_machines";
        inline constexpr char kHostsAndClustersTypeId[] = "vok::vm::hosts_and_clusters";
        inline constexpr char kWorkstationsTypeId[] = "vok::vm::workstations";

        // The instance type of virtual machines.
        const std::uint32_t kMachineInstanceType = 4;

        // Hypervisor number of the instance parameter "Type"; a name not
        // listed stands for kUnlistedHypervisor, here and in the attribute
        // table.
        struct HypervisorCode
        {
            std::uint16_t Number;
            const Common::WChar* Code;
        };

        inline constexpr HypervisorCode HypervisorCodes[] = {{1, u"vmww"}, {2, u"vmwgsx"}, {3, u"vmwesx"},
            {4, u"vmwvs"}, {6, u"msvs"}, {7, u"msvpc"}, {8, u"mshyperv"}, {9, u"parallelsw"}, {13, u"xen"},
            {17, u"kvm"}, {18, u"rhev"}};

        const std::uint16_t kUnlistedHypervisor = 10;

        // Hypervisor number to the attribute code the attribute units carry;
        // 2 has no row.
        struct VirtualizationType
        {
            std::uint16_t Hypervisor;
            std::uint16_t Attribute;
        };

        inline constexpr VirtualizationType VirtualizationTypeTable[] = {
            {1, 0}, {3, 1}, {4, 2}, {6, 4}, {7, 3}, {8, 5}, {9, 6}, {13, 7}, {17, 8}, {18, 9}, {10, 10}};

        struct MachineState
        {
            std::uint16_t Code;
            const Common::WChar* Name;
        };

        inline constexpr MachineState MachineStateTable[] = {
            {1, u"Running"}, {2, u"Stopped"}, {3, u"Suspended"}, {4, u"WaitInput"}, {0, u"Unknown"}};

        // The group items the instance kinds hang their items under, with an
        // empty context. Made on first use, so static initialisers of other
        // files may read them.
        const Zel::ItemKey& GetAllMachinesGroupKey();
        const Zel::ItemKey& GetHostsAndClustersGroupKey();
        const Zel::ItemKey& GetWorkstationsGroupKey();
    }
}
