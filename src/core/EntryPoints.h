#pragma once

#include "core/Addon.h"

#include <memory>

namespace Async
{
    class Service;
}

namespace Core
{
    // The host's add-on registry. The module uses only its first virtual
    // operation, which takes ownership of one add-on.
    class AddonRegistrar
    {
    public:
        virtual void Register(std::auto_ptr<Addon> addon) = 0;

    protected:
        ~AddonRegistrar() {}
    };

    namespace Detail
    {
        typedef std::auto_ptr<Addon> (*AddonFactory)();

        // Builds each add-on in order and hands it to the registrar; whatever the
        // registrar leaves is deleted before the next factory runs. Nothing is
        // caught: an exception leaves the earlier add-ons with the registrar.
        void RegisterAddons(AddonRegistrar& registrar, const AddonFactory* first, const AddonFactory* last);
    }
}

extern "C"
{
    void InitializeAsyncService(Async::Service* service);
    // Defined with the add-on table, above every subsystem it lists.
    void LoadAddons(Core::AddonRegistrar* registrar);
}
