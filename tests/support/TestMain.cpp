#include "common/MessageCatalogue.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
    // Every test program carries the built catalogue as the module does and
    // loads it through the same loader, first of all initialisers; a failure
    // is reported, not fatal, so that the tests show what depends on it.
    struct CatalogueLifetime
    {
        CatalogueLifetime()
        {
            if (!Common::LoadModuleCatalogue())
                std::fprintf(stderr,
                    "test set-up: the message catalogue could not be loaded "
                    "(is libresource.so on the library search path?)\n");
        }
        ~CatalogueLifetime() { Common::UnloadModuleCatalogue(); }
    };

    const CatalogueLifetime g_catalogue __attribute__((init_priority(101)));
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
