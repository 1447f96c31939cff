#pragma once

#include "common/Error.h"
#include "providers/instances/EventManagement.h"
#include "typemeta/Instance.h"

#include <cstdint>
#include <vector>

// The instance payloads read out of the host's event records.
namespace EventManagement
{
    // The codes of the instance management family, 0x84.
    const std::uint32_t kUnpackFailedCode = 0x840006;
    const std::uint32_t kTypedEventMismatchCode = 0x840007;

    // Reads the payload from the element "PackedObject" of a text or binary
    // XML packet. An empty packet throws 0x840006; members that cannot be
    // read keep what they held.
    void UnpackEventPayload(
        const std::vector<std::uint8_t>& packet, InstanceManagement::Events::InstanceUpdate& payload);
    void UnpackEventPayload(
        const std::vector<std::uint8_t>& packet, InstanceManagement::Events::InstanceRemoved& payload);

    namespace Detail
    {
        [[noreturn]] void ThrowTypedEventMismatch();
    }

    // An event of one class and kind with its payload unpacked.
    template <std::uint32_t EventClassValue, std::uint32_t EventKindValue, class Payload, std::uint32_t VersionValue>
    class TypedEvent : public Event
    {
    public:
        // Throws 0x840007 when the source is of another class or kind, and
        // what unpacking throws.
        explicit TypedEvent(const Event& source) : Event(), m_payload()
        {
            if (source.EventClass != EventClassValue || source.EventKind != EventKindValue)
                Detail::ThrowTypedEventMismatch();
            Event::operator=(source);
            Version = VersionValue;
            UnpackEventPayload(source.Packet, m_payload);
        }

        const Payload& GetPayload() const { return m_payload; }

    private:
        Payload m_payload;
    };

    typedef TypedEvent<kInstanceEventClass, kInstanceAddedKind, InstanceManagement::Events::InstanceUpdate, 2U>
        InstanceAddedEvent;
    typedef TypedEvent<kInstanceEventClass, kInstanceChangedKind, InstanceManagement::Events::InstanceUpdate, 2U>
        InstanceChangedEvent;
    typedef TypedEvent<kInstanceEventClass, kInstanceRemovedKind, InstanceManagement::Events::InstanceRemoved, 2U>
        InstanceRemovedEvent;
}
