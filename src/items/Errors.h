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
        // A disk browse that failed or found no machine.
        const std::uint32_t kItemEvaluationFailedCode = 0x14B000F;
        const std::uint32_t kInvalidBrowsingSessionCode = 0x14B0013;
    }
}
