#include "core/EntryPoints.h"

#include "human/resolving/DiskViewExpertFactory.h"
#include "providers/disks/VirtualDisksProviderAddOn.h"
#include "providers/folders/VirtualFoldersProviderAddOn.h"
#include "providers/kinds/InstanceKinds.h"
#include "updates/VirtualMachineProtection.h"

#include <array>

namespace
{
    // The provider add-ons' factories take a flag: none is centralized.
    template <void (*Create)(std::auto_ptr<Core::Addon>&, bool)>
    std::auto_ptr<Core::Addon> NotCentralized()
    {
        std::auto_ptr<Core::Addon> addon;
        Create(addon, false);
        return addon;
    }

    template <void (*Create)(std::auto_ptr<Core::Addon>&)>
    std::auto_ptr<Core::Addon> Made()
    {
        std::auto_ptr<Core::Addon> addon;
        Create(addon);
        return addon;
    }

    // The module's add-ons in their registration order: the seven
    // item-provider add-ons, then protection, then path resolving.
    const std::array<Core::Detail::AddonFactory, 9> kAddonFactories{{
        NotCentralized<Qarn::Pvk::CreateVirtualFoldersProviderAddOn>,
        NotCentralized<Qarn::Pvk::CreateVirtualMachinesProviderAddOn>,
        NotCentralized<Qarn::Pvk::CreateVirtualServersProviderAddOn>,
        NotCentralized<Qarn::Pvk::CreateVirtualHostsProviderAddOn>,
        NotCentralized<Qarn::Pvk::CreateVirtualWorkstationsProviderAddOn>,
        NotCentralized<Qarn::Pvk::CreateVirtualClustersProviderAddOn>,
        Made<Qarn::Pvk::CreateVirtualDisksProviderAddOn>,
        Qarn::Pvk::CreateVirtualMachineProtectionAddOn,
        HumanResolving::Virtual::CreateResolvingAddon,
    }};
}

extern "C"
{
    __attribute__((visibility("default"))) void LoadAddons(Core::AddonRegistrar* registrar)
    {
        Core::Detail::RegisterAddons(
            *registrar, kAddonFactories.data(), kAddonFactories.data() + kAddonFactories.size());
    }
}
