#pragma once

// Stored objects keyed by a number, and diffs between their versions.

#include "dml/store/ObjectIdentity.h"
#include "por/UnitSamples.h"
#include "por/ops/UnitDiff.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace CacheSamples
{
    using namespace Samples;

    typedef boost::shared_ptr<const Por::View::Unit> SharedUnit;

    inline UnitPtr Object(std::uint32_t id, std::int32_t value)
    {
        return Comp(Prop("ID", With(Val(id), "PrimaryKey", Nil())), Prop("v", Val(value)));
    }

    inline SharedUnit SharedObject(std::uint32_t id, std::int32_t value)
    {
        return SharedUnit(Object(id, value).release());
    }

    inline Common::Guid IdOf(std::uint32_t id) { return Dml::GetObjectID(*Object(id, 0)); }

    // The diff that turns version `from` of an object into version `to`.
    inline UnitPtr DiffOf(std::uint32_t id, std::int32_t from, std::int32_t to)
    {
        return Por::Util::MakePackedDiff(*Object(id, from), *Object(id, to), Factory());
    }
}
