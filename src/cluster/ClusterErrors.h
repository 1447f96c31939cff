#pragma once

#include "common/Types.h"

#include <cstdint>

namespace ClusterManager
{
    namespace Detail
    {
        // A Common::Error with catalogue text `messageIndex`, "{0}" filled in
        // by the argument in the second form.
        [[noreturn]] void ThrowClusterError(std::uint64_t lineTag, std::uint32_t code, std::uint32_t messageIndex);
        [[noreturn]] void ThrowClusterError(
            std::uint64_t lineTag, std::uint32_t code, std::uint32_t messageIndex, const Common::WString& argument);
    }
}
