// Start-up of the shared module only; test programs link the code without it.
#include "common/Error.h"
#include "common/MessageCatalogue.h"

#include <cstdlib>
#include <typeinfo>

namespace
{
    // The host catches Common::Error thrown from the module; keep its type
    // information in the module so that the export list can name it.
    const std::type_info& g_errorTypeInfo = typeid(Common::Error);

    // Runs before every other static initialiser of the module, so that error
    // constants built at load time already reference catalogue texts. A
    // module without its texts cannot report anything, so it stops here.
    struct CatalogueLifetime
    {
        CatalogueLifetime()
        {
            if (!Common::LoadModuleCatalogue())
                std::abort();
        }
        ~CatalogueLifetime() { Common::UnloadModuleCatalogue(); }
    };

    const CatalogueLifetime g_catalogue __attribute__((init_priority(101)));
}
