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
    // Instance events: kinds 1 and 2 carry an update, kind 3 a removal.
    const std::uint32_t kInstanceEventClass = 3;

    struct Event
    {
        virtual ~Event() {}

        Common::Guid EventId;
        std::uint32_t Word;
        std::uint32_t EventClass;
        std::uint32_t EventKind;
        std::uint32_t Version;
        Common::Guid Field1;
        std::uint32_t Word1;
        std::uint32_t Word2;
        Common::Guid Field2;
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
