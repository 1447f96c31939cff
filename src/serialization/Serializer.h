#pragma once

#include "common/DynamicCaster.h"
#include "common/Error.h"
#include "common/Guid.h"
#include "common/NonCopyable.h"
#include "common/Types.h"
#include "serialization/FieldDescriptor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Serialization
{
    struct RecordWords
    {
        std::uint32_t first;
        std::uint32_t second;
    };

    // The writer that record types serialise themselves through: a tree of
    // named elements. A typed write with a non-empty name makes a child of
    // the element being written; with an empty name it is that element's own
    // content. Elements are opened and closed through SerializerFieldScope.
    class Serializer : public Common::DynamicCasterImpl
    {
    public:
        virtual ~Serializer() {}

        virtual Serializer& WriteBool(const FieldDescriptor& field, bool value) = 0;
        virtual Serializer& WriteUInt8(const FieldDescriptor& field, std::uint8_t value) = 0;
        virtual Serializer& WriteGuid(
            const FieldDescriptor& field, const Common::GuidTemplate<Common::LittleEndian>& value) = 0;
        virtual Serializer& WriteError(const FieldDescriptor& field, const Common::Error& value) = 0;
        virtual Serializer& WriteWideString(const FieldDescriptor& field, const Common::WString& value) = 0;
        virtual Serializer& WriteUInt32(const FieldDescriptor& field, const std::uint32_t& value) = 0;
        virtual Serializer& WriteDouble(const FieldDescriptor& field, const double& value) = 0;
        virtual Serializer& WriteUInt64(const FieldDescriptor& field, const std::uint64_t& value) = 0;
        virtual Serializer& WriteInt32(const FieldDescriptor& field, const std::int32_t& value) = 0;
        virtual Serializer& WriteInt64(const FieldDescriptor& field, const std::int64_t& value) = 0;
        virtual Serializer& WriteString(const FieldDescriptor& field, const std::string& value) = 0;
        virtual Serializer& WriteInt16(const FieldDescriptor& field, const std::int16_t& value) = 0;
        virtual Serializer& WriteUInt16(const FieldDescriptor& field, const std::uint16_t& value) = 0;
        virtual Serializer& WriteBytes(const FieldDescriptor& field, const std::vector<std::uint8_t>& value) = 0;
        virtual RecordWords& CopyRecordWord(RecordWords& record) = 0;
        // The descriptor of the element being written.
        virtual FieldDescriptor GetCurrentField() = 0;
        virtual Serializer& BeginElement(const FieldDescriptor& field) = 0;
        virtual Serializer& EndElement(const FieldDescriptor& field) = 0;
        // One version for the whole stream, 0 until set.
        virtual Serializer& SetVersion(std::uint64_t version) = 0;
        virtual std::uint64_t GetVersion() = 0;
    };

    // Opens an element for its lifetime. A Common::Error while closing is
    // traced at level 4 and swallowed (the element may then stay open), so an
    // exception already on its way out is not replaced.
    class SerializerFieldScope
    {
    public:
        SerializerFieldScope(Serializer& serializer, const FieldDescriptor& field);
        // Other exceptions than Common::Error pass on, unless the scope
        // ends during an unwind, where a second exception would terminate.
        ~SerializerFieldScope() noexcept(false);
        SerializerFieldScope(const SerializerFieldScope&) = delete;
        SerializerFieldScope& operator=(const SerializerFieldScope&) = delete;

    private:
        Serializer& m_serializer;
        FieldDescriptor m_field;
        int m_uncaughtAtEntry;
    };

    // Puts a version in force for its lifetime. Version 0, or the version
    // already in force, changes nothing.
    class VersionScope : private Common::NonCopyable
    {
    public:
        VersionScope(Serializer& serializer, std::uint64_t version);
        ~VersionScope();

        // The version to give the descriptors written inside: the requested
        // one when this scope changed it, else 0.
        std::uint64_t GetElementVersion() const { return m_changed ? m_version : 0; }

    private:
        Serializer& m_serializer;
        std::uint64_t m_version;
        std::uint64_t m_previous;
        bool m_changed;
    };
}
