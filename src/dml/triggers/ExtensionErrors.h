#pragma once

#include <cstdint>

namespace Dml
{
    // The general failure of the data-management layer.
    const std::uint32_t kExtensionFailureCode = 0xFC0001;
}
