#pragma once

#include "core/Addon.h"
#include "human/resolving/ExpertBasedProvider.h"

#include <memory>

namespace Qarn
{
    namespace Human
    {
        // The add-on whose item provider factory makes a resolving provider
        // per browsing session for the expert factory's type; it owns the
        // expert factory. Its factory's CreateItemProvider throws its
        // failures as Common::Error, out of memory as 0x040006.
        std::auto_ptr<Core::Addon> CreateResolvingAddon(std::auto_ptr<ExpertFactory> expertFactory);
    }
}
