/*
 * Reads instance records and the two event records that contain them from a deserializer. Each
 * Serialize calls ReadMember once per member in the order of its name table, so a missing member
 * leaves the field as it was and reading goes on. Nested instances pass through ReadInstanceField,
 * which opens a scope and runs Instance::Serialize inside it.
 */
#include "typemeta/Instance.h"

#include "serialization/ContainerSerializers.h"
#include "typemeta/GuardedRead.h"

#include <utility>

namespace InstanceManagement
{
    using Serialization::DeserializerFieldScope;
    using Serialization::FieldDescriptor;
    using Serialization::Detail::ReadMember;

    namespace
    {
        // The order is that of the members in a packet, and the indexes passed to ReadMember refer
        // to it. If a packet has HostID where Type is due, the call for index 1 finds a later name
        // and leaves Type alone.
        const char* const kInstanceMembers[] = {"ID", "Type", "HostID", "FullPath", "Parameters", "LastBackup",
            "BackupStatus", "NextBackupTime", "LastBackupTry"};
        const char* const kRemovedMembers[] = {"Instance", "Object"};
        const char* const kUpdateMembers[] = {"InstanceObject", "Previous"};

        typedef std::multimap<Common::WString, Common::WString> Parameters;

        // The multimap reader replaces its output; the record keeps what it
        // held, the items read come after it, also when reading stops early.
        void ReadParameters(
            Serialization::Deserializer& deserializer, const FieldDescriptor& field, Parameters& parameters)
        {
            DeserializerFieldScope scope(deserializer, field);
            Parameters read;
            try
            {
                Serialization::DeserializeMultimap(deserializer, read);
            }
            catch (const Common::Error&)
            {
                // Entries with equal keys are all kept, the new ones after those already held.
                parameters.insert(read.begin(), read.end());
                // Passed on so that ReadMember decides whether the record can be read further.
                throw;
            }
            parameters.insert(read.begin(), read.end());
        }
    }

    // In a new record these are the values that members absent from the packet keep.
    Instance::Instance()
        : ID(),
          Type(0),
          HostID(),
          FullPath(),
          Parameters(),
          LastBackup(0),
          BackupStatus(0),
          NextBackupTime(),
          LastBackupTry(0)
    {
    }

    Serialization::Deserializer& Instance::Serialize(Serialization::Deserializer& deserializer, Instance& value)
    {
        Serialization::Deserializer& d = deserializer;
        // The bound is spelled out, so changing the number of names stops the compilation here and
        // draws attention to the calls below.
        const char* const(&m)[9] = kInstanceMembers;
        typedef const FieldDescriptor& Field;
        ReadMember(d, m, 0, [&](Field f) { d.ReadGuid(f, value.ID); });
        // The type is the element's own content, unlike the backup status.
        ReadMember(d, m, 1, [&](Field f) { Serialization::ReadU32Field(d, f, value.Type); });
        ReadMember(d, m, 2, [&](Field f) { d.ReadGuid(f, value.HostID); });
        ReadMember(d, m, 3, [&](Field f) { d.ReadWideString(f, value.FullPath); });
        ReadMember(d, m, 4, [&](Field f) { ReadParameters(d, f, value.Parameters); });
        ReadMember(d, m, 5, [&](Field f) { d.ReadInt64(f, value.LastBackup); });
        ReadMember(d, m, 6, [&](Field f) { d.ReadUInt32(f, value.BackupStatus); });
        // A nested record: its members are read while the scope on this field is open.
        ReadMember(d, m, 7, [&](Field f) {
            DeserializerFieldScope scope(d, f);
            TaskManagement::NextExecutionTime::Serialize(d, value.NextBackupTime);
        });
        ReadMember(d, m, 8, [&](Field f) { d.ReadInt64(f, value.LastBackupTry); });
        return deserializer;
    }

    namespace Events
    {
        InstanceRemoved::InstanceRemoved() : Instance(), Object() {}

        Serialization::Deserializer& InstanceRemoved::Serialize(
            Serialization::Deserializer& deserializer, InstanceRemoved& value)
        {
            Serialization::Deserializer& d = deserializer;
            ReadMember(d, kRemovedMembers, 0, [&](const FieldDescriptor& f) { d.ReadGuid(f, value.Instance); });
            // Errors inside the nested instance are handled member by member there; one reaches
            // this call only if opening the field or asking for the version fails.
            ReadMember(d, kRemovedMembers, 1,
                [&](const FieldDescriptor& f) { Serialization::ReadInstanceField(d, f, value.Object); });
            return deserializer;
        }

        Serialization::Deserializer& InstanceUpdate::Serialize(
            Serialization::Deserializer& deserializer, InstanceUpdate& value)
        {
            Serialization::Deserializer& d = deserializer;
            ReadMember(d, kUpdateMembers, 0,
                [&](const FieldDescriptor& f) { Serialization::ReadInstanceField(d, f, value.InstanceObject); });
            ReadMember(d, kUpdateMembers, 1,
                [&](const FieldDescriptor& f) { Serialization::ReadInstanceField(d, f, value.Previous); });
            return deserializer;
        }
    }
}

namespace Serialization
{
    Deserializer& ReadInstanceField(
        Deserializer& deserializer, const FieldDescriptor& field, InstanceManagement::Instance& value)
    {
        // Must outlive the call below; it is destroyed on return and also when an exception passes
        // through.
        DeserializerFieldScope scope(deserializer, field);
        return InstanceManagement::Instance::Serialize(deserializer, value);
    }
}
