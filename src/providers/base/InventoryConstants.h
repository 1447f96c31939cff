#pragma once

#include "items/ItemKey.h"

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

        // The group items the instance kinds hang their items under, with an
        // empty context. Made on first use, so static initialisers of other
        // files may read them.
        const Zel::ItemKey& GetAllMachinesGroupKey();
        const Zel::ItemKey& GetHostsAndClustersGroupKey();
        const Zel::ItemKey& GetWorkstationsGroupKey();
    }
}
