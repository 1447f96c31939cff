#pragma once

#include "common/Error.h"
#include "common/Guid.h"
#include "common/Types.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ComponentManagement
{
    const std::uint32_t kEventManagerComponentId = 132;
}

// The host's event manager as the module sees it: records of events and the
// subscription of handlers by event class.
namespace EventManagement
{
    // Instance events: kinds 1 and 2 carry an update (the host sends 1 for
    // an instance it did not know before), kind 3 a removal.
    const std::uint32_t kInstanceEventClass = 3;
    const std::uint32_t kInstanceAddedKind = 1;
    const std::uint32_t kInstanceChangedKind = 2;
    const std::uint32_t kInstanceRemovedKind = 3;

    // A new random event ID, the ID of an event made without a source.
    inline Common::Guid MakeEventId()
    {
        Common::Guid id = {};
        Common::GenerateGuid(id, 0);
        return id;
    }

    // Default-constructed, an event made without a source: a new random ID,
    // the word after it 1, version 2, everything else zero or empty.
    struct Event
    {
        virtual ~Event() {}

        Common::Guid EventId = MakeEventId();
        std::uint32_t Word = 1;
        std::uint32_t EventClass = 0;
        std::uint32_t EventKind = 0;
        std::uint32_t Version = 2;
        Common::Guid Field1 = {};
        std::uint32_t Word1 = 0;
        std::uint32_t Word2 = 0;
        Common::Guid Field2 = {};
        Common::WString Text;
        // The payload, packed as an XML packet (text or binary).
        std::vector<std::uint8_t> Packet;
        std::map<std::string, Common::WString> Properties;
    };

    class EventHandler
    {
    public:
        virtual ~EventHandler() {}

        virtual Common::Error Handle(const boost::shared_ptr<const Event>& event) = 0;
    };

    class EventSubscriber
    {
    public:
        virtual ~EventSubscriber() {}

        virtual Common::Error Subscribe(std::uint32_t eventClass, EventHandler* handler) = 0;
        virtual Common::Error Unsubscribe(std::uint32_t eventClass, EventHandler* handler) = 0;
    };

    // Component 132, cast as "PN15EventManagement12EventManagerE"; the module
    // only subscribes through it.
    class EventManager : public EventSubscriber
    {
    };
}
