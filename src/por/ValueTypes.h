#pragma once

#include "common/Error.h"
#include "common/Guid.h"
#include "common/Types.h"

#include <cstdint>
#include <vector>

namespace Por
{
    // Value types of the seventeen kinds, in kind order. Kinds 6 and 7 are
    // 32 bits wide on every build, so byte forms and hashes do not change
    // with the platform.
    typedef std::vector<unsigned char> ByteVector;
    typedef Common::GuidTemplate<Common::LittleEndian> Guid;

    // Value-kind indices; kNoKind stands for a visitor that was never called.
    namespace Kind
    {
        const std::uint32_t Nil = 0;
        const std::uint32_t Bool = 1;
        const std::uint32_t UInt8 = 2;
        const std::uint32_t Int8 = 3;
        const std::uint32_t UInt16 = 4;
        const std::uint32_t Int16 = 5;
        const std::uint32_t UInt32 = 6;
        const std::uint32_t Int32 = 7;
        const std::uint32_t UInt64 = 8;
        const std::uint32_t Int64 = 9;
        const std::uint32_t Double = 10;
        const std::uint32_t Bytes = 11;
        const std::uint32_t Guid = 12;
        const std::uint32_t String = 13;
        const std::uint32_t Error = 14;
        const std::uint32_t Array = 15;
        const std::uint32_t Composite = 16;
        const std::uint32_t None = 17;
    }

    template <class T>
    struct ValueKindOf;

#define POR_VALUE_KIND_OF(Type, Index) \
    template <> \
    struct ValueKindOf<Type> \
    { \
        static const std::uint32_t value = Index; \
    };
    POR_VALUE_KIND_OF(bool, Kind::Bool)
    POR_VALUE_KIND_OF(unsigned char, Kind::UInt8)
    POR_VALUE_KIND_OF(signed char, Kind::Int8)
    POR_VALUE_KIND_OF(unsigned short, Kind::UInt16)
    POR_VALUE_KIND_OF(short, Kind::Int16)
    POR_VALUE_KIND_OF(std::uint32_t, Kind::UInt32)
    POR_VALUE_KIND_OF(std::int32_t, Kind::Int32)
    POR_VALUE_KIND_OF(unsigned long long, Kind::UInt64)
    POR_VALUE_KIND_OF(long long, Kind::Int64)
    POR_VALUE_KIND_OF(double, Kind::Double)
    POR_VALUE_KIND_OF(ByteVector, Kind::Bytes)
    POR_VALUE_KIND_OF(Guid, Kind::Guid)
    POR_VALUE_KIND_OF(Common::WString, Kind::String)
    POR_VALUE_KIND_OF(Common::Error, Kind::Error)
#undef POR_VALUE_KIND_OF
}

// The ten scalar and the four complex value types, in kind order.
#define POR_FOR_EACH_SCALAR_TYPE(X) \
    X(bool) \
    X(unsigned char) \
    X(signed char) \
    X(unsigned short) \
    X(short) \
    X(std::uint32_t) \
    X(std::int32_t) \
    X(unsigned long long) \
    X(long long) \
    X(double)

#define POR_FOR_EACH_COMPLEX_TYPE(X) \
    X(::Por::ByteVector) \
    X(::Por::Guid) \
    X(::Common::WString) \
    X(::Common::Error)

// The fourteen Value overrides of a class implementing an event interface
// (walkers and builders), in kind order.
#define POR_SCALAR_VALUE_EVENT_OVERRIDE(Type) void Value(Type value) override;
#define POR_COMPLEX_VALUE_EVENT_OVERRIDE(Type) void Value(const Type& value) override;
#define POR_VALUE_EVENT_OVERRIDES \
    POR_FOR_EACH_SCALAR_TYPE(POR_SCALAR_VALUE_EVENT_OVERRIDE) \
    POR_FOR_EACH_COMPLEX_TYPE(POR_COMPLEX_VALUE_EVENT_OVERRIDE)
