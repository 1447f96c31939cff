#pragma once

#include <cstdint>

// The codes of the add-on infrastructure's families.
namespace Core
{
    // Family 0xAC, add-ons.
    const std::uint32_t kOptionalValueIsNullCode = 0xAC0001;
    const std::uint32_t kComponentMissingCode = 0xAC0002;

    // Family 0xC1, the add-on loader.
    const std::uint32_t kNullAddonLoaderCode = 0xC10001;

    // Family 0x17E, the component lookup.
    const std::uint32_t kPostOfficeMissingCode = 0x17E000B;
    const std::uint32_t kInterfaceMissingCode = 0x17E0019;
}
