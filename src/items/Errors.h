#pragma once

#include <cstdint>

// The codes of the item model's family, 0x14B.
namespace Qarn
{
    namespace Zel
    {
        // An unsupported operation, and an add-on start that failed.
        const std::uint32_t kCreationFailedCode = 0x14B0001;
        const std::uint32_t kUnconvertibleObjectCode = 0x14B000B;
        // A path that names nothing to resolve, and a walk without a root item.
        const std::uint32_t kInvalidPathCode = 0x14B000F;
        const std::uint32_t kInvalidBrowsingSessionCode = 0x14B0013;
        const std::uint32_t kNoResolveRootsCode = 0x14B0019;
    }
}
