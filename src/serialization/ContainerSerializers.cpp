/*
 * Writes vectors and reads pairs, multimaps, optionals and single numbers as nested named
 * elements. Scope objects enter an element when built and leave it when destroyed, so declaration
 * order sets the nesting and the innermost element is left first. The readers fill outputs
 * supplied by the caller, and the public functions return the stream they were given so that calls
 * can be chained.
 */
#include "serialization/ContainerSerializers.h"

namespace Serialization
{
    namespace
    {
        // These overloads choose the write call for WriteVector. One for a further entry type must
        // stand above that template, since argument-dependent lookup does not look into an unnamed
        // namespace.
        void WriteEntry(Serializer& serializer, const FieldDescriptor& item, const Common::WString& entry)
        {
            serializer.WriteWideString(item, entry);
        }

        void WriteEntry(Serializer& serializer, const FieldDescriptor& item, const std::string& entry)
        {
            serializer.WriteString(item, entry);
        }

        void WriteEntry(Serializer& serializer, const FieldDescriptor& item, const std::uint16_t& entry)
        {
            serializer.WriteUInt16(item, entry);
        }

        template <class Entry>
        Serializer& WriteVector(Serializer& serializer, const FieldDescriptor& field, const std::vector<Entry>& entries)
        {
            SerializerFieldScope fieldScope(serializer, field);
            SerializerFieldScope vectorScope(serializer, FieldDescriptor("vector"));
            for (const Entry& entry : entries)
            {
                // Each entry gets its own version scope, and the element version it yields has to
                // be in the descriptor before the item is written.
                VersionScope version(serializer, 0);
                FieldDescriptor item("item");
                item.version = version.GetElementVersion();
                WriteEntry(serializer, item, entry);
            }
            return serializer;
        }
    }

    Serializer& SerializeVector(
        Serializer& serializer, const FieldDescriptor& field, const std::vector<Common::WString>& entries)
    {
        return WriteVector(serializer, field, entries);
    }

    Serializer& SerializeVector(
        Serializer& serializer, const FieldDescriptor& field, const std::vector<std::string>& entries)
    {
        return WriteVector(serializer, field, entries);
    }

    Serializer& SerializeVector(
        Serializer& serializer, const FieldDescriptor& field, const std::vector<std::uint16_t>& entries)
    {
        return WriteVector(serializer, field, entries);
    }

    Deserializer& DeserializePair(
        Deserializer& deserializer, const FieldDescriptor& field, std::pair<Common::WString, Common::WString>& out)
    {
        DeserializerFieldScope scope(deserializer, field);
        deserializer.ReadWideString(FieldDescriptor("first"), out.first);
        deserializer.ReadWideString(FieldDescriptor("second"), out.second);
        return deserializer;
    }

    Deserializer& DeserializeMultimap(Deserializer& deserializer, std::multimap<Common::WString, Common::WString>& out)
    {
        DeserializerFieldScope scope(deserializer, FieldDescriptor("multimap"));
        out.clear();
        const FieldDescriptor item("item", true);
        // Peeking consumes nothing; DeserializePair enters the item and so moves the loop on. The
        // comparison ignores atNextOnly, so the flag in item affects the entering and not this
        // test.
        while (deserializer.PeekNextElement() == item)
        {
            std::pair<Common::WString, Common::WString> entry;
            DeserializePair(deserializer, item, entry);
            out.insert(std::move(entry));
        }
        return deserializer;
    }

    Deserializer& DeserializeOptional(
        Deserializer& deserializer, const FieldDescriptor& field, optional_type<std::int64_t>& out)
    {
        DeserializerFieldScope fieldScope(deserializer, field);
        DeserializerFieldScope optionalScope(deserializer, FieldDescriptor("optional_type"));
        out.is_null = 1;
        out.value = 0;
        // Starting from true means that a read which leaves isNull untouched ends as null.
        bool isNull = true;
        deserializer.ReadBool(FieldDescriptor("is_null"), isNull);
        if (!isNull)
        {
            std::int64_t value = 0;
            deserializer.ReadInt64(FieldDescriptor("value"), value);
            out.value = value;
            // Cleared last, so an exception from ReadInt64 leaves out null with value 0.
            out.is_null = 0;
        }
        return deserializer;
    }

    Deserializer& ReadU32Field(Deserializer& deserializer, const FieldDescriptor& field, std::uint32_t& out)
    {
        DeserializerFieldScope scope(deserializer, field);
        std::uint32_t value = 0;
        deserializer.ReadUInt32(FieldDescriptor(""), value);
        // Assigned only after the read returns, so an exception from it leaves the caller's old
        // value.
        out = value;
        return deserializer;
    }
}
