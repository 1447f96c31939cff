#pragma once

#include "common/Types.h"
#include "serialization/Deserializer.h"
#include "serialization/OptionalType.h"
#include "serialization/Serializer.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Standard containers in their serialised form; the element names are shared
// with every reader of the stream.
namespace Serialization
{
    // The field element, inside it "vector", inside that one "item" per entry.
    Serializer& SerializeVector(
        Serializer& serializer, const FieldDescriptor& field, const std::vector<Common::WString>& entries);
    Serializer& SerializeVector(
        Serializer& serializer, const FieldDescriptor& field, const std::vector<std::string>& entries);
    Serializer& SerializeVector(
        Serializer& serializer, const FieldDescriptor& field, const std::vector<std::uint16_t>& entries);

    // The field element holding the texts "first" and "second".
    Deserializer& DeserializePair(
        Deserializer& deserializer, const FieldDescriptor& field, std::pair<Common::WString, Common::WString>& out);

    // Inside the entered field, "multimap" holding one pair "item" per entry.
    // Reading stops at the first child that is no "item"; pairs with equal
    // keys keep their order. The output is emptied first.
    Deserializer& DeserializeMultimap(Deserializer& deserializer, std::multimap<Common::WString, Common::WString>& out);

    // The field element, inside it "optional_type" holding the bool "is_null"
    // and, when that is false, the "value".
    Deserializer& DeserializeOptional(
        Deserializer& deserializer, const FieldDescriptor& field, optional_type<std::int64_t>& out);

    // The field element's own content.
    Deserializer& ReadU32Field(Deserializer& deserializer, const FieldDescriptor& field, std::uint32_t& out);
}
