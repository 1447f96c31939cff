#pragma once

#include <cstdint>

namespace Serialization
{
    namespace Detail
    {
        // Error 0xAC0001.
        [[noreturn]] void ThrowOptionalValueIsNull();
    }
}

// A nullable value, filled by the optional readers of the serialisation layer.
template <class T>
struct optional_type
{
    optional_type() : is_null(1), value() {}

    explicit optional_type(const T& value_) : is_null(0), value(value_) {}

    // Throws 0xAC0001 when there is no value.
    T& Value()
    {
        if (is_null)
            Serialization::Detail::ThrowOptionalValueIsNull();
        return value;
    }

    const T& Value() const
    {
        if (is_null)
            Serialization::Detail::ThrowOptionalValueIsNull();
        return value;
    }

    std::uint8_t is_null; // 1: no value
    T value;
};
