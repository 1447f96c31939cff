#pragma once

#include "por/Construction.h"

#include <cstdint>
#include <memory>

namespace Por
{
    // The array value of an array unit; any other kind throws the type mismatch.
    const View::ArrayValue& GetArrayValue(const View::Unit& unit);
    Construction::ArrayValue& GetArrayValue(Construction::Unit& unit);

    // Null for a unit that is not an array; an index past the end throws
    // 0xFA000F.
    const View::Unit* GetArrayElement(const View::Unit& unit, std::uint32_t index);
    Construction::Unit* GetArrayElement(Construction::Unit& unit, std::uint32_t index);

    // 0 for a unit that is not an array.
    std::uint32_t GetArraySize(const View::Unit& unit);

    // Some element equals the unit, traits included (ArrayContainsUnit) or by
    // value only (ArrayContainsValue); false for a unit that is not an array.
    bool ArrayContainsUnit(const View::Unit& array, const View::Unit& unit);
    bool ArrayContainsValue(const View::Unit& array, const View::Unit& unit);

    // Appends the element, taking it; a unit that is not an array is left as
    // it is and the element is deleted, without an error.
    void AppendArrayElement(Construction::Unit& unit, std::auto_ptr<Construction::Unit>& element);
}
