#pragma once

#include "core/AddonLoader.h"

namespace Host
{
    // The host's add-on loader provider; this host loads no further add-ons,
    // so it hands out no loader.
    class LoaderProvider : public Core::AddonLoaderProvider
    {
    public:
        boost::shared_ptr<Core::AddonsLoader> CreateLoader() override
        {
            return boost::shared_ptr<Core::AddonsLoader>();
        }
    };
}
