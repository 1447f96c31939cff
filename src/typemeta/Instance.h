#pragma once

#include "common/Guid.h"
#include "common/Types.h"
#include "serialization/Deserializer.h"
#include "serialization/FieldDescriptor.h"
#include "typemeta/NextExecutionTime.h"

#include <cstdint>
#include <map>

namespace InstanceManagement
{
    // The host's record of one managed instance (a machine, host, server,
    // cluster ...). The module only reads it.
    struct Instance
    {
        Instance();

        Common::GuidTemplate<Common::LittleEndian> ID;
        // The kind code by which providers select their instances.
        std::uint32_t Type;
        Common::GuidTemplate<Common::LittleEndian> HostID;
        Common::WString FullPath;
        // A name may occur more than once; where one is looked up, its first
        // entry counts.
        std::multimap<Common::WString, Common::WString> Parameters;
        std::int64_t LastBackup;
        std::uint32_t BackupStatus;
        TaskManagement::NextExecutionTime NextBackupTime;
        std::int64_t LastBackupTry;

        // Reads the children of the entered element. A member that cannot be
        // read keeps what it held (apart from what a partial read changed);
        // parameters read are added to those the record holds.
        static Serialization::Deserializer& Serialize(Serialization::Deserializer& deserializer, Instance& value);
    };

    namespace Events
    {
        // Payload of an instance event of kind 3.
        struct InstanceRemoved
        {
            InstanceRemoved();

            Common::GuidTemplate<Common::LittleEndian> Instance;
            InstanceManagement::Instance Object;

            static Serialization::Deserializer& Serialize(
                Serialization::Deserializer& deserializer, InstanceRemoved& value);
        };

        // Payload of an instance event of kinds 1 and 2.
        struct InstanceUpdate
        {
            InstanceManagement::Instance InstanceObject;
            InstanceManagement::Instance Previous;

            static Serialization::Deserializer& Serialize(
                Serialization::Deserializer& deserializer, InstanceUpdate& value);
        };
    }
}

namespace Serialization
{
    // An instance record that is a member of another record: enters the
    // field's element, reads the record and leaves again.
    Deserializer& ReadInstanceField(
        Deserializer& deserializer, const FieldDescriptor& field, InstanceManagement::Instance& value);
}
