#include "serialization/ContainerSerializers.h"

namespace Serialization
{
    namespace
    {
        void WriteEntry(Serializer& serializer, const FieldDescriptor& item, const Common::WString& entry)
        {
            serializer.WriteWideString(item, entry);
        }

        void WriteEntry(Serializer& serializer, const FieldDescriptor& item, const std::string& entry)
        {
            serializer.WriteString(item, entry);
        }

        template <class Entry>
        Serializer& WriteVector(Serializer& serializer, const FieldDescriptor& field, const std::vector<Entry>& entries)
        {
            SerializerFieldScope fieldScope(serializer, field);
            SerializerFieldScope vectorScope(serializer, FieldDescriptor("vector"));
            for (const Entry& entry : entries)
            {
                VersionScope version(serializer, 0);
                FieldDescriptor item("item");
                item.version = version.GetElementVersion();
                WriteEntry(serializer, item, entry);
            }
            return serializer;
        }
    }

    Serializer& SerializeVector(Serializer& serializer, const FieldDescriptor& field, const std::vector<Common::WString>& entries)
    {
        return WriteVector(serializer, field, entries);
    }

    Serializer& SerializeVector(Serializer& serializer, const FieldDescriptor& field, const std::vector<std::string>& entries)
    {
        return WriteVector(serializer, field, entries);
    }
}
