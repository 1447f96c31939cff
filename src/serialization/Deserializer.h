#pragma once

#include "common/DynamicCaster.h"
#include "common/Error.h"
#include "common/Guid.h"
#include "common/Types.h"
#include "serialization/FieldDescriptor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Serialization
{
    // The reader that record types read themselves back through, by element
    // name, in the vocabulary Serializer writes. A read with a non-empty name
    // reads that child of the current element; with an empty name, the
    // current element's own content. Elements are entered and left through
    // DeserializerFieldScope.
    class Deserializer : public Common::DynamicCasterImpl
    {
    public:
        virtual ~Deserializer() {}

        virtual Deserializer& ReadBool(const FieldDescriptor& field, bool& value) = 0;
        virtual Deserializer& ReadUInt8(const FieldDescriptor& field, std::uint8_t& value) = 0;
        virtual Deserializer& ReadGuid(
            const FieldDescriptor& field, Common::GuidTemplate<Common::LittleEndian>& value) = 0;
        virtual Deserializer& ReadError(const FieldDescriptor& field, Common::Error& value) = 0;
        virtual Deserializer& ReadWideString(const FieldDescriptor& field, Common::WString& value) = 0;
        virtual Deserializer& ReadUInt32(const FieldDescriptor& field, std::uint32_t& value) = 0;
        virtual Deserializer& ReadDouble(const FieldDescriptor& field, double& value) = 0;
        virtual Deserializer& ReadUInt64(const FieldDescriptor& field, std::uint64_t& value) = 0;
        virtual Deserializer& ReadInt32(const FieldDescriptor& field, std::int32_t& value) = 0;
        virtual Deserializer& ReadInt64(const FieldDescriptor& field, std::int64_t& value) = 0;
        virtual Deserializer& ReadString(const FieldDescriptor& field, std::string& value) = 0;
        virtual Deserializer& ReadInt16(const FieldDescriptor& field, std::int16_t& value) = 0;
        virtual Deserializer& ReadUInt16(const FieldDescriptor& field, std::uint16_t& value) = 0;
        virtual Deserializer& ReadBytes(const FieldDescriptor& field, std::vector<std::uint8_t>& value) = 0;
        // The name of the next unread child, which stays unread; the other
        // fields are zero.
        virtual FieldDescriptor PeekNextElement() = 0;
        virtual Deserializer& EnterElement(const FieldDescriptor& field) = 0;
        virtual Deserializer& LeaveElement(const FieldDescriptor& field) = 0;
        // The version of the data in the current element.
        virtual std::uint64_t GetVersion() = 0;
    };

    // Enters an element for its lifetime. A Common::Error while leaving is
    // traced at level 4 and swallowed (the element may then stay entered),
    // so an exception already on its way out is not replaced.
    class DeserializerFieldScope
    {
    public:
        DeserializerFieldScope(Deserializer& deserializer, const FieldDescriptor& field);
        // Other exceptions than Common::Error pass on.
        ~DeserializerFieldScope() noexcept(false);
        DeserializerFieldScope(const DeserializerFieldScope&) = delete;
        DeserializerFieldScope& operator=(const DeserializerFieldScope&) = delete;

    private:
        Deserializer& m_deserializer;
        FieldDescriptor m_field;
    };
}
