/*
 * Turns a nesting depth past the limit into a module error: depth 1000 passes, 1001 throws.
 */
#include "por/UnitNesting.h"

#include "common/MessageCatalogue.h"
#include "por/ModuleError.h"

namespace Por
{
    namespace Util
    {
        void CheckUnitNesting(std::uint32_t depth)
        {
            const std::uint64_t kNestingTooDeepTag = 0x6C1E2B0F4D9A3720ULL;
            if (depth > kMaxUnitNesting)
                ThrowModuleError(kNestingTooDeepTag, kOutOfRangeCode, Common::Msg::PorNestingTooDeep);
        }
    }
}
