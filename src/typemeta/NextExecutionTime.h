#pragma once

#include "serialization/Deserializer.h"
#include "serialization/OptionalType.h"

#include <cstdint>

namespace TaskManagement
{
    // When a task runs next: the trigger that decides it and, when known,
    // the time.
    struct NextExecutionTime
    {
        NextExecutionTime();

        std::uint32_t Trigger;
        optional_type<std::int64_t> Time;

        // Reads the children "Trigger" and "Time" of the entered element; a
        // member that cannot be read keeps its value, except that a time
        // whose "optional_type" was entered is null.
        static Serialization::Deserializer& Serialize(
            Serialization::Deserializer& deserializer, NextExecutionTime& value);
    };
}
