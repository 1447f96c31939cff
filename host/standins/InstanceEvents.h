#pragma once

#include "providers/instances/EventManagement.h"
#include "serialization/Serializer.h"
#include "typemeta/Instance.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

// The host's side of instance events: its records written out, packed as a
// text XML packet under "PackedObject", in an event of class 3.
namespace Host
{
    // The children of an instance record's element.
    void WriteInstance(Serialization::Serializer& serializer, const InstanceManagement::Instance& instance);

    std::vector<std::uint8_t> PackInstanceUpdate(const InstanceManagement::Events::InstanceUpdate& payload);
    std::vector<std::uint8_t> PackInstanceRemoved(const InstanceManagement::Events::InstanceRemoved& payload);

    boost::shared_ptr<EventManagement::Event> MakeInstanceEvent(
        std::uint32_t kind, const std::vector<std::uint8_t>& packet);
    // Kind 1 or 2, with the instance as "InstanceObject" and `previous`.
    boost::shared_ptr<EventManagement::Event> MakeInstanceUpdateEvent(std::uint32_t kind,
        const InstanceManagement::Instance& instance,
        const InstanceManagement::Instance& previous = InstanceManagement::Instance());
    // Kind 3.
    boost::shared_ptr<EventManagement::Event> MakeInstanceRemovedEvent(const InstanceManagement::Instance& instance);
}
