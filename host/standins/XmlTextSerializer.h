#pragma once

#include "serialization/Serializer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Host
{
    // The host's text XML writer: writes the serialisation stream as a text
    // XML packet, as the module's packet deserializer reads it back: one
    // element per named write or opened element, a descriptor's version as
    // the attribute "version". Texts are written so that whitespace survives
    // the reader's normalisation.
    class XmlTextSerializer : public ::Serialization::Serializer
    {
    public:
        explicit XmlTextSerializer(const std::string& rootName);

        // The packet: the root element with everything written so far.
        std::string Packet() const;

        Serializer& WriteBool(const ::Serialization::FieldDescriptor& field, bool value) override;
        Serializer& WriteUInt8(const ::Serialization::FieldDescriptor& field, std::uint8_t value) override;
        Serializer& WriteGuid(const ::Serialization::FieldDescriptor& field,
            const Common::GuidTemplate<Common::LittleEndian>& value) override;
        Serializer& WriteError(const ::Serialization::FieldDescriptor& field, const Common::Error& value) override;
        Serializer& WriteWideString(
            const ::Serialization::FieldDescriptor& field, const Common::WString& value) override;
        Serializer& WriteUInt32(const ::Serialization::FieldDescriptor& field, const std::uint32_t& value) override;
        Serializer& WriteDouble(const ::Serialization::FieldDescriptor& field, const double& value) override;
        Serializer& WriteUInt64(const ::Serialization::FieldDescriptor& field, const std::uint64_t& value) override;
        Serializer& WriteInt32(const ::Serialization::FieldDescriptor& field, const std::int32_t& value) override;
        Serializer& WriteInt64(const ::Serialization::FieldDescriptor& field, const std::int64_t& value) override;
        Serializer& WriteString(const ::Serialization::FieldDescriptor& field, const std::string& value) override;
        Serializer& WriteInt16(const ::Serialization::FieldDescriptor& field, const std::int16_t& value) override;
        Serializer& WriteUInt16(const ::Serialization::FieldDescriptor& field, const std::uint16_t& value) override;
        Serializer& WriteBytes(
            const ::Serialization::FieldDescriptor& field, const std::vector<std::uint8_t>& value) override;
        ::Serialization::RecordWords& CopyRecordWord(::Serialization::RecordWords& record) override;
        ::Serialization::FieldDescriptor GetCurrentField() override;
        Serializer& BeginElement(const ::Serialization::FieldDescriptor& field) override;
        Serializer& EndElement(const ::Serialization::FieldDescriptor& field) override;
        Serializer& SetVersion(std::uint64_t version) override;
        std::uint64_t GetVersion() override;

    private:
        Serializer& Value(const ::Serialization::FieldDescriptor& field, const std::string& escaped);

        std::string m_rootName;
        std::string m_body;
        std::vector<::Serialization::FieldDescriptor> m_open;
        std::uint64_t m_version;
    };
}
