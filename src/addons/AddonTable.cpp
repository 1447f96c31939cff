#include "core/EntryPoints.h"

#include "updates/VirtualMachineProtection.h"

#include <array>

namespace
{
    // The module's add-ons in their registration order: the item-provider
    // add-ons, then protection, then path resolving. Only the protection
    // add-on exists.
    const std::array<Core::Detail::AddonFactory, 1> kAddonFactories{{
        Qarn::Pvk::CreateVirtualMachineProtectionAddOn,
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
