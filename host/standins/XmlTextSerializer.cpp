#include "XmlTextSerializer.h"

#include "common/ErrorChain.h"
#include "common/Text.h"
#include "serialization/Base64.h"

#include <cstdio>
#include <memory>

namespace Host
{
    namespace
    {
        // Markup characters as entities, whitespace as references so that it
        // is kept exactly, the rest (surrogate pairs whole) as UTF-8.
        std::string Escape(const Common::WString& text)
        {
            std::string out;
            for (std::size_t i = 0; i < text.size(); ++i)
            {
                const Common::WChar unit = text[i];
                if (unit == u'<')
                    out += "&lt;";
                else if (unit == u'&')
                    out += "&amp;";
                else if (unit == u'>')
                    out += "&gt;";
                else if (unit == u'\t' || unit == u'\n' || unit == u'\r' || unit == u' ')
                    out += "&#" + std::to_string(unsigned(unit)) + ";";
                else
                {
                    const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() &&
                                      text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
                    if (!pair && unit >= 0xD800 && unit <= 0xDFFF)
                    {
                        // XML has no character for a lone surrogate: U+FFFD
                        // keeps the packet well formed.
                        out += "\xEF\xBF\xBD";
                        continue;
                    }
                    std::string utf8;
                    Common::Utf16ToUtf8(utf8, text.data() + i, pair ? 2 : 1);
                    out += utf8;
                    i += pair ? 1 : 0;
                }
            }
            return out;
        }

        std::string Base64(const std::uint8_t* bytes, std::size_t count)
        {
            return Serialization::EncodeBase64(bytes, count);
        }
    }

    XmlTextSerializer::XmlTextSerializer(const std::string& rootName) : m_rootName(rootName), m_version(0) {}

    std::string XmlTextSerializer::Packet() const { return "<" + m_rootName + ">" + m_body + "</" + m_rootName + ">"; }

    ::Serialization::Serializer& XmlTextSerializer::Value(
        const ::Serialization::FieldDescriptor& field, const std::string& escaped)
    {
        if (field.name.empty())
        {
            m_body += escaped;
            return *this;
        }
        BeginElement(field);
        m_body += escaped;
        return EndElement(field);
    }

    ::Serialization::Serializer& XmlTextSerializer::WriteBool(const ::Serialization::FieldDescriptor& field, bool value)
    {
        return Value(field, value ? "1" : "0");
    }

    ::Serialization::Serializer& XmlTextSerializer::WriteUInt8(
        const ::Serialization::FieldDescriptor& field, std::uint8_t value)
    {
        return Value(field, std::to_string(value));
    }

    ::Serialization::Serializer& XmlTextSerializer::WriteGuid(
        const ::Serialization::FieldDescriptor& field, const Common::GuidTemplate<Common::LittleEndian>& value)
    {
        return Value(field, Common::GuidToString(value));
    }

    ::Serialization::Serializer& XmlTextSerializer::WriteError(
        const ::Serialization::FieldDescriptor& field, const Common::Error& value)
    {
        std::uint32_t length = 0;
        std::unique_ptr<std::uint8_t[]> bytes(Common::WriteErrorChain(value, length));
        return Value(field, Base64(bytes.get(), length));
    }

    ::Serialization::Serializer& XmlTextSerializer::WriteWideString(
        const ::Serialization::FieldDescriptor& field, const Common::WString& value)
    {
        return Value(field, Escape(value));
    }

    ::Serialization::Serializer& XmlTextSerializer::WriteUInt32(
        const ::Serialization::FieldDescriptor& field, const std::uint32_t& value)
    {
        return Value(field, std::to_string(value));
    }

    ::Serialization::Serializer& XmlTextSerializer::WriteDouble(
        const ::Serialization::FieldDescriptor& field, const double& value)
    {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", value);
        return Value(field, text);
    }

    ::Serialization::Serializer& XmlTextSerializer::WriteUInt64(
        const ::Serialization::FieldDescriptor& field, const std::uint64_t& value)
    {
        return Value(field, std::to_string(value));
    }

    ::Serialization::Serializer& XmlTextSerializer::WriteInt32(
        const ::Serialization::FieldDescriptor& field, const std::int32_t& value)
    {
        return Value(field, std::to_string(value));
    }

    ::Serialization::Serializer& XmlTextSerializer::WriteInt64(
        const ::Serialization::FieldDescriptor& field, const std::int64_t& value)
    {
        return Value(field, std::to_string(value));
    }

    ::Serialization::Serializer& XmlTextSerializer::WriteString(
        const ::Serialization::FieldDescriptor& field, const std::string& value)
    {
        return Value(field, Escape(Common::WidenString(value)));
    }

    ::Serialization::Serializer& XmlTextSerializer::WriteInt16(
        const ::Serialization::FieldDescriptor& field, const std::int16_t& value)
    {
        return Value(field, std::to_string(value));
    }

    ::Serialization::Serializer& XmlTextSerializer::WriteUInt16(
        const ::Serialization::FieldDescriptor& field, const std::uint16_t& value)
    {
        return Value(field, std::to_string(value));
    }

    ::Serialization::Serializer& XmlTextSerializer::WriteBytes(
        const ::Serialization::FieldDescriptor& field, const std::vector<std::uint8_t>& value)
    {
        return Value(field, Base64(value.data(), value.size()));
    }

    ::Serialization::RecordWords& XmlTextSerializer::CopyRecordWord(::Serialization::RecordWords& record)
    {
        return record;
    }

    ::Serialization::FieldDescriptor XmlTextSerializer::GetCurrentField()
    {
        return m_open.empty() ? ::Serialization::FieldDescriptor(m_rootName.c_str()) : m_open.back();
    }

    ::Serialization::Serializer& XmlTextSerializer::BeginElement(const ::Serialization::FieldDescriptor& field)
    {
        m_body += "<" + field.name;
        if (field.version != 0)
            m_body += " version=\"" + std::to_string(field.version) + "\"";
        m_body += ">";
        m_open.push_back(field);
        return *this;
    }

    ::Serialization::Serializer& XmlTextSerializer::EndElement(const ::Serialization::FieldDescriptor&)
    {
        if (!m_open.empty())
        {
            m_body += "</" + m_open.back().name + ">";
            m_open.pop_back();
        }
        return *this;
    }

    ::Serialization::Serializer& XmlTextSerializer::SetVersion(std::uint64_t version)
    {
        m_version = version;
        return *this;
    }

    std::uint64_t XmlTextSerializer::GetVersion() { return m_version; }
}
