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
        // An item that could not be worked out: a failed disk browse, a walk
        // whose root resolves to nothing, a path that names nothing.
        const std::uint32_t kItemEvaluationFailedCode = 0x14B000F;
        const std::uint32_t kInvalidBrowsingSessionCode = 0x14B0013;
        const std::uint32_t kNoResolveRootsCode = 0x14B0019;
    }
}
