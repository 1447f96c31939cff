#include "core/EntryPoints.h"

#include "human/resolving/DiskViewExpertFactory.h"
#include "providers/folders/VirtualFoldersProviderAddOn.h"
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

    // The module's add-ons in their registration order: the item-provider
    // add-ons, then protection, then path resolving.
    const std::array<Core::Detail::AddonFactory, 3> kAddonFactories{{
        NotCentralized<Qarn::Pvk::CreateVirtualFoldersProviderAddOn>,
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
