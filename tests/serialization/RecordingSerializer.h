#pragma once

#include "serialization/Serializer.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace TestSupport
{
    using ::Serialization::FieldDescriptor;

    // Records element and version calls; EndElement can be made to throw.
    class RecordingSerializer : public ::Serialization::Serializer
    {
    public:
        std::vector<std::string> calls;
        std::uint64_t version = 0;
        enum class EndFailure
        {
            None,
            Error,
            Other
        } endFailure = EndFailure::None;

        Serializer& WriteBool(const FieldDescriptor& f, bool) override { return Note("bool", f); }
        Serializer& WriteUInt8(const FieldDescriptor& f, std::uint8_t) override { return Note("u8", f); }
        Serializer& WriteGuid(const FieldDescriptor& f, const Common::GuidTemplate<Common::LittleEndian>&) override
        {
            return Note("guid", f);
        }
        Serializer& WriteError(const FieldDescriptor& f, const Common::Error&) override { return Note("error", f); }
        Serializer& WriteWideString(const FieldDescriptor& f, const Common::WString& v) override
        {
            return Note("wide", f, std::string(v.begin(), v.end()));
        }
        Serializer& WriteUInt32(const FieldDescriptor& f, const std::uint32_t&) override { return Note("u32", f); }
        Serializer& WriteDouble(const FieldDescriptor& f, const double&) override { return Note("double", f); }
        Serializer& WriteUInt64(const FieldDescriptor& f, const std::uint64_t&) override { return Note("u64", f); }
        Serializer& WriteInt32(const FieldDescriptor& f, const std::int32_t&) override { return Note("i32", f); }
        Serializer& WriteInt64(const FieldDescriptor& f, const std::int64_t&) override { return Note("i64", f); }
        Serializer& WriteString(const FieldDescriptor& f, const std::string& v) override
        {
            return Note("string", f, v);
        }
        Serializer& WriteInt16(const FieldDescriptor& f, const std::int16_t&) override { return Note("i16", f); }
        Serializer& WriteUInt16(const FieldDescriptor& f, const std::uint16_t&) override { return Note("u16", f); }
        Serializer& WriteBytes(const FieldDescriptor& f, const std::vector<std::uint8_t>&) override
        {
            return Note("bytes", f);
        }
        ::Serialization::RecordWords& CopyRecordWord(::Serialization::RecordWords& record) override { return record; }
        FieldDescriptor GetCurrentField() override { return FieldDescriptor(""); }
        Serializer& BeginElement(const FieldDescriptor& f) override { return Note("begin", f); }
        Serializer& EndElement(const FieldDescriptor& f) override
        {
            Note("end", f);
            if (endFailure == EndFailure::Error)
                throw Common::Error(0x77, 0x9C0002, u"cannot close");
            if (endFailure == EndFailure::Other)
                throw std::runtime_error("other");
            return *this;
        }
        Serializer& SetVersion(std::uint64_t v) override
        {
            calls.push_back("version " + std::to_string(v));
            version = v;
            return *this;
        }
        std::uint64_t GetVersion() override { return version; }

    private:
        // "what name", with " = value" for texts and " @version" for a versioned descriptor.
        Serializer& Note(const char* what, const FieldDescriptor& field, const std::string& value = std::string())
        {
            std::string call = std::string(what) + " " + field.name;
            if (!value.empty())
                call += " = " + value;
            if (field.version != 0)
                call += " @" + std::to_string(field.version);
            calls.push_back(call);
            return *this;
        }
    };

}
