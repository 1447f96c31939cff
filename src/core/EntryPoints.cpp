#include "core/EntryPoints.h"

#include "common/AsyncService.h"

#include <array>

namespace Core
{
    namespace
    {
        // The module's add-ons in their registration order.
        const std::array<Detail::AddonFactory, 0> kAddonFactories{};
    }

    namespace Detail
    {
        void RegisterAddons(AddonRegistrar& registrar, const AddonFactory* first, const AddonFactory* last)
        {
            for (; first != last; ++first)
            {
                std::auto_ptr<Addon> addon((*first)());
                // The by-value argument takes the add-on from `addon`; after the
                // call it deletes whatever the registrar did not release.
                registrar.Register(addon);
            }
        }
    }
}

extern "C"
{
    __attribute__((visibility("default"))) void InitializeAsyncService(Async::Service* service)
    {
        Common::SetAsyncService(service);
    }

    __attribute__((visibility("default"))) void LoadAddons(Core::AddonRegistrar* registrar)
    {
        Core::Detail::RegisterAddons(
            *registrar, Core::kAddonFactories.data(), Core::kAddonFactories.data() + Core::kAddonFactories.size());
    }
}
