#include "core/EntryPoints.h"

#include "common/AsyncService.h"

namespace Core
{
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
}
