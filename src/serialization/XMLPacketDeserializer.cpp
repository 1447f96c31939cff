#include "serialization/XMLPacketDeserializer.h"

#include "common/ErrorChain.h"
#include "common/MessageCatalogue.h"
#include "serialization/Errors.h"
#include "serialization/RandomAccessFile.h"
#include "serialization/XmlPacketReader.h"

#include <locale.h>
#include <stdlib.h>

#include <cstdlib>
#include <new>
#include <string>

namespace Serialization
{
    namespace
    {
        const char kNoDataText[] = "SERIALIZER_ERROR_NO_DATA";

        // One line tag for every throw site.
        enum : std::uint64_t
        {
            kTagBase = 0x6C19E2A47F035200ULL,
            kNoUnreadChildTag,
            kChildNotFoundTag,
            kEnterWithoutElementTag,
            kEnterWithoutVersionTag,
            kLeaveWithoutElementTag,
            kLeaveOtherElementTag,
            kLeaveRootTag,
            kLeaveEmptyStackTag,
            kNoVersionTag,
            kBoolNoDataTag,
            kUInt8NoDataTag,
            kGuidNoDataTag,
            kGuidNotParsedTag,
            kErrorNoDataTag,
            kErrorNotBase64Tag,
            kWideStringNoDataTag,
            kUInt32NoDataTag,
            kDoubleNoDataTag,
            kUInt64NoDataTag,
            kInt32NoDataTag,
            kInt64NoDataTag,
            kStringNoDataTag,
            kInt16NoDataTag,
            kUInt16NoDataTag,
            kBytesNoDataTag,
            kBytesNotBase64Tag
        };

        const char kVersionAttribute[] = "version";

        [[noreturn]] void ThrowIncompatible(std::uint64_t tag)
        {
            throw Common::Error(
                tag, kMetaInfoIncompatibleCode, Common::GetMessageText(Common::Msg::DeserializerMetaInfoIncompatible));
        }

        [[noreturn]] void ThrowNotFound(std::uint64_t tag)
        {
            throw Common::Error(
                tag, kMetaInfoNotFoundCode, Common::GetMessageText(Common::Msg::DeserializerMetaInfoNotFound));
        }

        [[noreturn]] void ThrowNoData(std::uint64_t tag) { throw Common::Error(tag, kNoDataCode, kNoDataText); }

        // The low byte of each unit, up to the first 0 unit.
        std::string Narrow(const Common::WString& text)
        {
            std::string narrow;
            for (Common::WChar unit : text)
            {
                if (unit == 0)
                    break;
                narrow += static_cast<char>(static_cast<unsigned char>(unit));
            }
            return narrow;
        }

        std::uint64_t ToUnsigned(const Common::WString& text)
        {
            return std::strtoull(Narrow(text).c_str(), nullptr, 10);
        }

        std::int64_t ToSigned(const Common::WString& text) { return std::strtoll(Narrow(text).c_str(), nullptr, 10); }

        // Made once; null only when the C library has no memory for it.
        locale_t GetClassicLocale()
        {
            static const locale_t s_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
            return s_locale;
        }

        bool ParseDouble(const std::string& text, double& value)
        {
            const locale_t classic = GetClassicLocale();
            if (!classic)
                return false;
            char* end = nullptr;
            const double parsed = strtod_l(text.c_str(), &end, classic);
            if (end == text.c_str())
                return false;
            value = parsed;
            return true;
        }

        std::unique_ptr<ri_file> OpenContent(const Common::WString& text, std::uint64_t tag)
        {
            std::unique_ptr<ri_file> file = OpenBase64Content(text);
            if (!file)
                ThrowNoData(tag);
            return file;
        }

        // All the content's bytes, in one read.
        std::vector<std::uint8_t> ReadContentBytes(ri_file& file)
        {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
            std::uint32_t got = 0;
            if (!bytes.empty())
                file.Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()), got);
            return bytes;
        }
    }

    std::unique_ptr<XMLPacketDeserializer> XMLPacketDeserializer::Create(
        const char* bytes, std::uint32_t size, std::uint64_t version)
    {
        try
        {
            return std::unique_ptr<XMLPacketDeserializer>(new XMLPacketDeserializer(bytes, size, version));
        }
        catch (const std::bad_alloc&)
        {
            throw Common::Error::Adopt(Common::ErrorRecord::GetOutOfMemoryRecord());
        }
    }

    XMLPacketDeserializer::XMLPacketDeserializer(const char* bytes, std::uint32_t size, std::uint64_t version)
        : m_root(nullptr), m_current(nullptr)
    {
        static const char kNoBytes[] = "";
        buf_ifile<char> file(bytes ? bytes : kNoBytes, bytes ? size : 0);
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        if (!parse_xml_packet(m_document, file, line, column) || !m_document)
        {
            m_document.reset();
            return;
        }
        try
        {
            m_open.push_back(Children(*m_document));
            m_versions.push_back(version);
        }
        catch (const std::bad_alloc&)
        {
            throw Common::Error::Adopt(Common::ErrorRecord::GetOutOfMemoryRecord());
        }
        m_root = m_document.get();
        m_current = m_root;
    }

    XMLPacketDeserializer::OpenElement XMLPacketDeserializer::Children(const xml_node& element)
    {
        OpenElement open;
        open.first = element.children.begin();
        open.next = open.first;
        open.end = element.children.end();
        return open;
    }

    xml_node* XMLPacketDeserializer::FindChild(const FieldDescriptor& field)
    {
        if (m_open.empty())
            ThrowNotFound(kEnterWithoutElementTag);
        OpenElement& open = m_open.back();
        if (open.next == open.end)
            ThrowIncompatible(kNoUnreadChildTag);
        xml_node* taken = (open.next++)->get();
        if (taken->name == field.name)
            return taken;
        if (!field.atNextOnly)
        {
            for (ChildIterator child = open.first; child != open.end; ++child)
            {
                if ((*child)->name == field.name)
                    return child->get();
            }
        }
        ThrowIncompatible(kChildNotFoundTag);
    }

    Deserializer& XMLPacketDeserializer::EnterElement(const FieldDescriptor& field)
    {
        if (field.name.empty())
            return *this;
        xml_node* child = FindChild(field);
        if (m_versions.empty())
            ThrowIncompatible(kEnterWithoutVersionTag);
        std::uint64_t version = m_versions.back();
        const auto attribute = child->attributes.find(kVersionAttribute);
        if (attribute != child->attributes.end())
        {
            if (const std::uint64_t own = ToUnsigned(attribute->second))
                version = own;
        }
        m_open.push_back(Children(*child));
        try
        {
            m_versions.push_back(version);
        }
        catch (...)
        {
            m_open.pop_back();
            throw;
        }
        m_current = child;
        return *this;
    }

    Deserializer& XMLPacketDeserializer::LeaveElement(const FieldDescriptor& field)
    {
        if (field.name.empty())
            return *this;
        if (!m_current)
            ThrowNotFound(kLeaveWithoutElementTag);
        FieldDescriptor expected(nullptr);
        expected.name = m_current->name;
        if (!(field == expected))
            ThrowIncompatible(kLeaveOtherElementTag);
        if (!m_current->parent)
            ThrowIncompatible(kLeaveRootTag);
        if (m_open.empty() || m_versions.empty())
            ThrowIncompatible(kLeaveEmptyStackTag);
        m_current = m_current->parent;
        m_open.pop_back();
        m_versions.pop_back();
        return *this;
    }

    FieldDescriptor XMLPacketDeserializer::PeekNextElement()
    {
        FieldDescriptor next(nullptr);
        if (m_current && !m_open.empty() && m_open.back().next != m_open.back().end)
            next.name = (*m_open.back().next)->name;
        return next;
    }

    std::uint64_t XMLPacketDeserializer::GetVersion()
    {
        if (m_versions.empty())
            ThrowIncompatible(kNoVersionTag);
        return m_versions.back();
    }

    template <class Convert>
    void XMLPacketDeserializer::ReadContent(const FieldDescriptor& field, std::uint64_t noDataTag, Convert convert)
    {
        if (!m_current)
            ThrowNoData(noDataTag);
        DeserializerFieldScope scope(*this, field);
        convert(m_current->texts.front());
    }

    Deserializer& XMLPacketDeserializer::ReadBool(const FieldDescriptor& field, bool& value)
    {
        ReadContent(field, kBoolNoDataTag, [&value](const Common::WString& text) { value = ToUnsigned(text) != 0; });
        return *this;
    }

    Deserializer& XMLPacketDeserializer::ReadUInt8(const FieldDescriptor& field, std::uint8_t& value)
    {
        ReadContent(field, kUInt8NoDataTag,
            [&value](const Common::WString& text) { value = static_cast<std::uint8_t>(ToUnsigned(text)); });
        return *this;
    }

    Deserializer& XMLPacketDeserializer::ReadUInt16(const FieldDescriptor& field, std::uint16_t& value)
    {
        ReadContent(field, kUInt16NoDataTag,
            [&value](const Common::WString& text) { value = static_cast<std::uint16_t>(ToUnsigned(text)); });
        return *this;
    }

    Deserializer& XMLPacketDeserializer::ReadUInt32(const FieldDescriptor& field, std::uint32_t& value)
    {
        ReadContent(field, kUInt32NoDataTag,
            [&value](const Common::WString& text) { value = static_cast<std::uint32_t>(ToUnsigned(text)); });
        return *this;
    }

    Deserializer& XMLPacketDeserializer::ReadUInt64(const FieldDescriptor& field, std::uint64_t& value)
    {
        ReadContent(field, kUInt64NoDataTag, [&value](const Common::WString& text) { value = ToUnsigned(text); });
        return *this;
    }

    Deserializer& XMLPacketDeserializer::ReadInt16(const FieldDescriptor& field, std::int16_t& value)
    {
        ReadContent(field, kInt16NoDataTag, [&value](const Common::WString& text) {
            value = static_cast<std::int16_t>(static_cast<std::uint16_t>(ToSigned(text)));
        });
        return *this;
    }

    Deserializer& XMLPacketDeserializer::ReadInt32(const FieldDescriptor& field, std::int32_t& value)
    {
        ReadContent(field, kInt32NoDataTag, [&value](const Common::WString& text) {
            value = static_cast<std::int32_t>(static_cast<std::uint32_t>(ToSigned(text)));
        });
        return *this;
    }

    Deserializer& XMLPacketDeserializer::ReadInt64(const FieldDescriptor& field, std::int64_t& value)
    {
        ReadContent(field, kInt64NoDataTag, [&value](const Common::WString& text) { value = ToSigned(text); });
        return *this;
    }

    Deserializer& XMLPacketDeserializer::ReadDouble(const FieldDescriptor& field, double& value)
    {
        ReadContent(
            field, kDoubleNoDataTag, [&value](const Common::WString& text) { ParseDouble(Narrow(text), value); });
        return *this;
    }

    Deserializer& XMLPacketDeserializer::ReadGuid(
        const FieldDescriptor& field, Common::GuidTemplate<Common::LittleEndian>& value)
    {
        ReadContent(field, kGuidNoDataTag, [&value](const Common::WString& text) {
            if (!Common::GuidFromString(value, Narrow(text).c_str()))
                ThrowNoData(kGuidNotParsedTag);
        });
        return *this;
    }

    Deserializer& XMLPacketDeserializer::ReadString(const FieldDescriptor& field, std::string& value)
    {
        ReadContent(field, kStringNoDataTag, [&value](const Common::WString& text) { value = Narrow(text); });
        return *this;
    }

    Deserializer& XMLPacketDeserializer::ReadWideString(const FieldDescriptor& field, Common::WString& value)
    {
        ReadContent(field, kWideStringNoDataTag, [&value](const Common::WString& text) { value = text; });
        return *this;
    }

    Deserializer& XMLPacketDeserializer::ReadBytes(const FieldDescriptor& field, std::vector<std::uint8_t>& value)
    {
        ReadContent(field, kBytesNoDataTag, [&value](const Common::WString& text) {
            std::unique_ptr<ri_file> file = OpenContent(text, kBytesNotBase64Tag);
            value = ReadContentBytes(*file);
        });
        return *this;
    }

    Deserializer& XMLPacketDeserializer::ReadError(const FieldDescriptor& field, Common::Error& value)
    {
        ReadContent(field, kErrorNoDataTag, [&value](const Common::WString& text) {
            std::unique_ptr<ri_file> file = OpenContent(text, kErrorNotBase64Tag);
            const std::vector<std::uint8_t> bytes = ReadContentBytes(*file);
            Common::Error chain;
            Common::ReadErrorChain(chain, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            value = chain;
        });
        return *this;
    }
}
