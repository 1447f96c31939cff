#pragma once

#include "core/Addon.h"
#include "human/resolving/ExpertBasedProvider.h"
#include "items/ItemKey.h"

#include <memory>
#include <string>

// The disk view: paths matched level by level from the children of the
// all-machines root, looking through disks and disk groups.
namespace HumanResolving
{
    namespace Virtual
    {
        // Root keys of the virtual inventory; the GUID texts keep their
        // mixed case and compare as text.
        const Qarn::Zel::ItemKey& GetMachinesRootKey();
        const Qarn::Zel::ItemKey& GetKosHostsAndClustersRootKey();
        const Qarn::Zel::ItemKey& GetKosWorkstationsRootKey();

        // Type ids not declared with the inventory constants.
        inline constexpr char kDiskViewTypeId[] = "vok::vm::disk_view";
        inline constexpr char kZuvDiskViewTypeId[] = "zuv::vm::disk_view";
        inline constexpr char kKosMachineTypeId[] = "kos::vok::vm::machine";
        inline constexpr char kKosServerTypeId[] = "kos::vok::vm::server";
        inline constexpr char kKosClusterTypeId[] = "kos::vok::vm::cluster";
        inline constexpr char kKosHostTypeId[] = "kos::vok::vm::host";
        inline constexpr char kKosWorkstationTypeId[] = "kos::vok::vm::workstation";
        inline constexpr char kKosDiskTypeId[] = "kos::vok::vm::disk";
        inline constexpr char kKosVolumeTypeId[] = "kos::vok::vm::volume";
        inline constexpr char kKosFreeSpaceTypeId[] = "kos::vok::vm::free_space";
        inline constexpr char kKosDiskGroupTypeId[] = "kos::vok::vm::disk_group";
        inline constexpr char kKosHostsAndClustersTypeId[] = "kos::vok::vm::hosts_and_clusters";
        inline constexpr char kKosWorkstationsTypeId[] = "kos::vok::vm::workstations";

        // Protocol names; only the disk view has an expert factory.
        inline constexpr Common::WChar kLocalProtocol[] = u"local";
        inline constexpr Common::WChar kSmbProtocol[] = u"smb";
        inline constexpr Common::WChar kVolumeProtocol[] = u"volume";
        inline constexpr Common::WChar kDiskProtocol[] = u"disk";
        inline constexpr Common::WChar kVmProtocol[] = u"vm";
        inline constexpr Common::WChar kVmGroupProtocol[] = u"vm_group";
        inline constexpr Common::WChar kVmDiskProtocol[] = u"vm_disk";
        inline constexpr Common::WChar kVmVolumeProtocol[] = u"vm_volume";
        inline constexpr Common::WChar kMachineProtocol[] = u"machine";
        inline constexpr Common::WChar kMachineGroupProtocol[] = u"machine_group";
        inline constexpr Common::WChar kExchangeProtocol[] = u"exchange";
        inline constexpr Common::WChar kExchangeGroupProtocol[] = u"exchange_group";
        inline constexpr Common::WChar kMssqlProtocol[] = u"mssql";
        inline constexpr Common::WChar kRootProtocol[] = u"root";
        inline constexpr Common::WChar kRemoteFileProtocol[] = u"remote_file";
        inline constexpr Common::WChar kFileProtocol[] = u"file";
        inline constexpr Common::WChar kDiskViewProtocol[] = u"disk_view";

        struct DiskViewParameters
        {
            std::string DiskViewType;
            Qarn::Zel::ItemKey MachinesRoot;
            std::string MachineType;
        };

        class DiskViewExpertFactory : public Qarn::Human::TypifiedExpertFactory
        {
        public:
            explicit DiskViewExpertFactory(const Common::Guid& id) : Qarn::Human::TypifiedExpertFactory(id) {}

            // The context is not used.
            Qarn::Human::ExpertTypeInfo DescribeType(
                Qarn::Human::ResolutionContext& context, Por::Construction::UnitFactory& factory) override;
            virtual DiskViewParameters GetParameters() const = 0;
        };

        // ID 98E07ADC-C249-4B34-9F7D-71B822F40148.
        class AgentDiskViewExpertFactory : public DiskViewExpertFactory
        {
        public:
            AgentDiskViewExpertFactory();

            DiskViewParameters GetParameters() const override;
        };

        // The resolving add-on over the agent disk-view factory.
        std::auto_ptr<Core::Addon> CreateResolvingAddon();
    }
}
