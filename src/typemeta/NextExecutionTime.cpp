/*
 * Reads the record member by member through ReadMember, which gets the name table, an index into
 * it and a lambda that does the typed read into the value.
 */
#include "typemeta/NextExecutionTime.h"

#include "serialization/ContainerSerializers.h"
#include "typemeta/GuardedRead.h"

namespace TaskManagement
{
    namespace
    {
        // Serialize picks names by position, 0 and 1, so the order here must match its calls.
        const char* const kMembers[] = {"Trigger", "Time"};
    }

    // Trigger needs its explicit zero, because a failed read leaves it as it was.
    NextExecutionTime::NextExecutionTime() : Trigger(0), Time() {}

    Serialization::Deserializer& NextExecutionTime::Serialize(
        Serialization::Deserializer& deserializer, NextExecutionTime& value)
    {
        using Serialization::FieldDescriptor;
        using Serialization::Detail::ReadMember;
        Serialization::Deserializer& d = deserializer;
        ReadMember(d, kMembers, 0, [&](const FieldDescriptor& field) { d.ReadUInt32(field, value.Trigger); });
        ReadMember(d, kMembers, 1,
            [&](const FieldDescriptor& field) { Serialization::DeserializeOptional(d, field, value.Time); });
        return deserializer;
    }
}
