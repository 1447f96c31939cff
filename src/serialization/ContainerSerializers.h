#pragma once

#include "common/Types.h"
#include "serialization/Serializer.h"

#include <string>
#include <vector>

// Standard containers in their serialised form; the element names are shared
// with every reader of the stream.
namespace Serialization
{
    // The field element, inside it "vector", inside that one "item" per entry.
    Serializer& SerializeVector(Serializer& serializer, const FieldDescriptor& field, const std::vector<Common::WString>& entries);
    Serializer& SerializeVector(Serializer& serializer, const FieldDescriptor& field, const std::vector<std::string>& entries);
}
