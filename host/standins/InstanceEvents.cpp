/*
 * Turns instance records into events whose packet is XML text. The Make functions fill a payload,
 * the Pack functions write it through WriteInstance into a fresh serializer, and MakeInstanceEvent
 * puts the resulting bytes into an event. The nesting of the field scopes gives the nesting of the
 * elements, so the order of statements and the braces around them decide the format.
 */
#include "InstanceEvents.h"

#include "XmlTextSerializer.h"
#include "serialization/FieldDescriptor.h"

#include <string>

namespace Host
{
    namespace
    {
        using Serialization::FieldDescriptor;
        using Serialization::SerializerFieldScope;

        FieldDescriptor F(const char* name) { return FieldDescriptor(name); }

        void WriteInstanceField(
            Serialization::Serializer& serializer, const char* name, const InstanceManagement::Instance& instance)
        {
            SerializerFieldScope field(serializer, F(name));
            WriteInstance(serializer, instance);
        }

        // Calls `write` while the PackedObject scope is open, so whatever it writes becomes that
        // element's content. The inner block ends the scope before the packet is read. The text is
        // copied byte for byte, with no terminator added.
        template <class Write>
        std::vector<std::uint8_t> Pack(Write write)
        {
            XmlTextSerializer serializer("Event");
            {
                SerializerFieldScope packed(serializer, F("PackedObject"));
                write(serializer);
            }
            const std::string packet = serializer.Packet();
            return std::vector<std::uint8_t>(packet.begin(), packet.end());
        }
    }

    // Writes no element around the record; the caller opens one, as WriteInstanceField does. That
    // lets the same code serve InstanceObject, Previous and Object.
    void WriteInstance(Serialization::Serializer& s, const InstanceManagement::Instance& v)
    {
        s.WriteGuid(F("ID"), v.ID);
        {
            // The type is the element's own content.
            SerializerFieldScope type(s, F("Type"));
            s.WriteUInt32(F(""), v.Type);
        }
        s.WriteGuid(F("HostID"), v.HostID);
        s.WriteWideString(F("FullPath"), v.FullPath);
        {
            // One item per entry, in the container's order: a parameter "a" with value "1" gives
            // an item with first "a" and second "1". With no parameters both outer scopes are
            // still written, just without items.
            SerializerFieldScope field(s, F("Parameters"));
            SerializerFieldScope multimap(s, F("multimap"));
            for (const auto& entry : v.Parameters)
            {
                SerializerFieldScope item(s, F("item"));
                s.WriteWideString(F("first"), entry.first).WriteWideString(F("second"), entry.second);
            }
        }
        s.WriteInt64(F("LastBackup"), v.LastBackup);
        s.WriteUInt32(F("BackupStatus"), v.BackupStatus);
        {
            SerializerFieldScope next(s, F("NextBackupTime"));
            s.WriteUInt32(F("Trigger"), v.NextBackupTime.Trigger);
            SerializerFieldScope time(s, F("Time"));
            SerializerFieldScope optional(s, F("optional_type"));
            // The value follows only when is_null is false, so an unset time gives is_null alone
            // and a reader must check the flag first.
            s.WriteBool(F("is_null"), v.NextBackupTime.Time.is_null != 0);
            if (!v.NextBackupTime.Time.is_null)
                s.WriteInt64(F("value"), v.NextBackupTime.Time.value);
        }
        s.WriteInt64(F("LastBackupTry"), v.LastBackupTry);
    }

    std::vector<std::uint8_t> PackInstanceUpdate(const InstanceManagement::Events::InstanceUpdate& payload)
    {
        return Pack([&](Serialization::Serializer& s) {
            WriteInstanceField(s, "InstanceObject", payload.InstanceObject);
            WriteInstanceField(s, "Previous", payload.Previous);
        });
    }

    std::vector<std::uint8_t> PackInstanceRemoved(const InstanceManagement::Events::InstanceRemoved& payload)
    {
        return Pack([&](Serialization::Serializer& s) {
            s.WriteGuid(F("Instance"), payload.Instance);
            WriteInstanceField(s, "Object", payload.Object);
        });
    }

    // Nothing here checks that the packet suits the kind; the caller has to pair them, as the two
    // functions below do.
    boost::shared_ptr<EventManagement::Event> MakeInstanceEvent(
        std::uint32_t kind, const std::vector<std::uint8_t>& packet)
    {
        boost::shared_ptr<EventManagement::Event> event(new EventManagement::Event());
        event->EventClass = EventManagement::kInstanceEventClass;
        event->EventKind = kind;
        event->Packet = packet;
        return event;
    }

    boost::shared_ptr<EventManagement::Event> MakeInstanceUpdateEvent(
        std::uint32_t kind, const InstanceManagement::Instance& instance, const InstanceManagement::Instance& previous)
    {
        // Previous is written for an added instance too. With the default argument it holds the
        // fields of a default-constructed Instance, so the kind, not a missing element, tells an
        // addition from a change.
        InstanceManagement::Events::InstanceUpdate payload;
        payload.InstanceObject = instance;
        payload.Previous = previous;
        return MakeInstanceEvent(kind, PackInstanceUpdate(payload));
    }

    boost::shared_ptr<EventManagement::Event> MakeInstanceRemovedEvent(const InstanceManagement::Instance& instance)
    {
        InstanceManagement::Events::InstanceRemoved payload;
        // The ID goes out twice, on its own as Instance and again inside Object, both taken from
        // the same record so that they agree.
        payload.Instance = instance.ID;
        payload.Object = instance;
        return MakeInstanceEvent(EventManagement::kInstanceRemovedKind, PackInstanceRemoved(payload));
    }
}
