#pragma once

// Messages, patterns and consumers for the tests of change dispatch.

#include "dml/store/CommitPathSamples.h"

#include "dml/store/MemoryObjectStore.h"
#include "dml/store/ObjectPattern.h"

#include <memory>

namespace DispatchSamples
{
    using namespace StoreSamples;

    // Selects the sample objects of one group.
    inline std::auto_ptr<Dml::ObjectPattern> GroupPattern(std::uint32_t group)
    {
        return Dml::CreateUnitMatchPatternFactory()->MakePattern(Share(Comp(Prop("group", Val(group)))));
    }

    // An image of sample object `id` in `group`; group 0 stands for none.
    inline SharedUnit InGroup(std::uint32_t id, std::uint32_t group, std::int32_t score = 0)
    {
        return group == 0 ? SharedUnit() : Share(Object(id, group, score));
    }

    // The object appeared with the score.
    inline Dml::Message Appeared(std::uint32_t id, std::int32_t score = 0)
    {
        return Dml::Message(SharedUnit(), InGroup(id, 1, score));
    }
}
