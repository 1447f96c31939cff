#pragma once

#include <cstdint>

// The codes of the serialisation family, 0x9C.
namespace Serialization
{
    const std::uint32_t kMetaInfoIncompatibleCode = 0x9C0002;
    const std::uint32_t kMetaInfoNotFoundCode = 0x9C0003;
    const std::uint32_t kNoDataCode = 0x9C0004;
}
