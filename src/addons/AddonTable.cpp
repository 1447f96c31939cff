#include "core/EntryPoints.h"

#include "human/resolving/DiskViewExpertFactory.h"
#include "updates/VirtualMachineProtection.h"

#include <array>

namespace
{
    // The module's add-ons in their registration order: the item-provider
    // add-ons, then protection, then path resolving. No item-provider
    // add-on exists yet.
    const std::array<Core::Detail::AddonFactory, 2> kAddonFactories{{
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
