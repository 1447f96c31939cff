#include "serialization/BinaryXml.h"

#include "common/MessageCatalogue.h"
#include "common/Text.h"

#include <memory>

namespace Serialization
{
    namespace
    {
        const std::uint64_t kHeaderTag = 0x7B3E0C95D14A5141ULL;
        const std::uint64_t kByteTag = 0x7B3E0C95D14A5142ULL;
        const std::uint64_t kVarintTag = 0x7B3E0C95D14A5143ULL;
        const std::uint64_t kBytesTag = 0x7B3E0C95D14A5144ULL;
        const std::uint64_t kLengthTag = 0x7B3E0C95D14A5145ULL;

        const std::uint8_t kOldLayout = 1;
        const std::uint8_t kNewLayout = 2;
        const unsigned kMaxVarintBytes = 5;

        // A name of the string table may be named again and again with one
        // byte each; its copies in the tree are bounded by the stream's size.
        // An element takes at least four bytes of the stream (reference, end
        // of attributes, content item, end of children) and an attribute two,
        // so this lets every element bear a 64-character name, longer than
        // any field or type name a writer uses, while a packet cannot build
        // more tree per byte than its text form would.
        const std::uint64_t kNameCopiesPerStreamByte = 16;
        const std::uint64_t kNameCopiesAllowance = 64 * 1024;

        void RecordEndOfFile(ri_file& file, std::uint64_t lineTag)
        {
            if (file.GetError().Succeeded())
                file.SetError(Common::Error(
                    lineTag, Common::kEndOfFileCode, Common::GetMessageText(Common::Msg::EndOfFileReached)));
        }
    }

    xml_reader_interface::~xml_reader_interface() {}
    void xml_reader_interface::begin() {}
    void xml_reader_interface::end() {}
    void xml_reader_interface::start_element(const std::string&) {}
    void xml_reader_interface::end_element() {}
    void xml_reader_interface::attribute(const std::string&, const Common::WString&) {}
    void xml_reader_interface::text(const Common::WString&) {}
    void xml_reader_interface::binary(const std::string&) {}

    xml_reader_core::xml_reader_core(ri_file& file, xml_reader_interface& sink)
        : m_file(file),
          m_sink(sink),
          m_refused(false),
          m_failed(!file.GetError().Succeeded()),
          m_size(file.Size()),
          m_nameBudget(m_size * kNameCopiesPerStreamByte + kNameCopiesAllowance)
    {
    }

    xml_reader_core::~xml_reader_core() {}

    bool xml_reader_core::run()
    {
        m_sink.begin();
        read_element(1);
        m_sink.end();
        return healthy();
    }

    bool xml_reader_core::healthy() const { return !m_refused && !m_failed; }

    void xml_reader_core::fail(std::uint64_t lineTag)
    {
        RecordEndOfFile(m_file, lineTag);
        m_failed = true;
    }

    void xml_reader_core::refuse() { m_refused = true; }

    bool xml_reader_core::read_exact(void* buffer, std::uint32_t count, std::uint64_t lineTag)
    {
        if (!healthy())
            return false;
        std::uint32_t got = 0;
        m_file.Read(buffer, count, got);
        if (got >= count)
            return true;
        fail(lineTag);
        return false;
    }

    std::uint8_t xml_reader_core::read_byte()
    {
        std::uint8_t byte = 0;
        read_exact(&byte, 1, kByteTag);
        return byte;
    }

    std::uint32_t xml_reader_core::read_varint()
    {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < kMaxVarintBytes; ++i)
        {
            std::uint8_t byte = 0;
            if (!read_exact(&byte, 1, kVarintTag))
                return value;
            // The fifth byte holds the top 4 bits and ends the number.
            if (i == kMaxVarintBytes - 1 && (byte & 0xF0) != 0)
            {
                refuse();
                return value;
            }
            value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
            if ((byte & 0x80) == 0)
                break;
        }
        return value;
    }

    bool xml_reader_core::fits(std::uint32_t length)
    {
        if (!healthy())
            return false;
        const std::uint64_t position = m_file.SeekFromCurrent(0);
        if (position <= m_size && length <= m_size - position)
            return true;
        fail(kLengthTag);
        return false;
    }

    bool xml_reader_core::read_bytes(std::uint32_t length, std::string& out)
    {
        out.clear();
        if (!fits(length))
            return false;
        out.resize(length);
        return length == 0 || read_exact(&out[0], length, kBytesTag);
    }

    bool xml_reader_core::read_text(std::uint32_t length, Common::WString& out)
    {
        out.clear();
        std::string bytes;
        if (!read_bytes(length, bytes))
            return false;
        // Ill-formed UTF-8 still yields a text; a zero byte ends it.
        Common::Utf8ToUtf16(out, bytes.data(), length);
        return true;
    }

    bool xml_reader_core::read_string(std::uint32_t id, std::string& out)
    {
        auto found = m_strings.find(id);
        if (found == m_strings.end())
        {
            const std::uint32_t length = read_varint();
            std::string bytes;
            if (!read_bytes(length, bytes))
                return false;
            found = m_strings.emplace(id, std::move(bytes)).first;
        }
        if (found->second.size() > m_nameBudget)
        {
            refuse();
            return false;
        }
        m_nameBudget -= found->second.size();
        out = found->second;
        return healthy();
    }

    bool xml_reader_binary_old::read_element(unsigned depth)
    {
        if (depth > kMaxXmlNestingDepth)
        {
            refuse();
            return false;
        }
        std::string name;
        if (!read_string(read_varint(), name))
            return false;
        const std::uint8_t attributes = read_byte();
        if (!healthy())
            return false;
        m_sink.start_element(name);
        Common::WString text;
        for (unsigned i = 0; i < attributes; ++i)
        {
            std::string attributeName;
            if (!read_string(read_varint(), attributeName) || !read_text(read_varint(), text))
                return false;
            m_sink.attribute(attributeName, text);
        }
        const std::uint32_t pieces = read_varint();
        if (!healthy())
            return false;
        if (pieces == 0)
        {
            refuse();
            return false;
        }
        if (!read_text(read_varint(), text))
            return false;
        m_sink.text(text);
        for (std::uint32_t i = 1; i < pieces; ++i)
        {
            if (!read_element(depth + 1) || !read_text(read_varint(), text))
                return false;
            m_sink.text(text);
        }
        m_sink.end_element();
        return true;
    }

    bool xml_reader_binary_new::read_content()
    {
        const std::uint32_t item = read_varint();
        if (!healthy())
            return false;
        if (item & 1)
        {
            std::string bytes;
            if (!read_bytes(item >> 1, bytes))
                return false;
            m_sink.binary(bytes);
        }
        else
        {
            Common::WString text;
            if (!read_text(item >> 1, text))
                return false;
            m_sink.text(text);
        }
        return true;
    }

    bool xml_reader_binary_new::read_element(unsigned depth)
    {
        const std::uint32_t id = read_varint();
        if (id == 0 || !healthy())
            return false;
        if (depth > kMaxXmlNestingDepth)
        {
            refuse();
            return false;
        }
        std::string name;
        if (!read_string(id, name))
            return false;
        m_sink.start_element(name);
        for (;;)
        {
            const std::uint32_t attributeId = read_varint();
            if (!healthy())
                return false;
            if (attributeId == 0)
                break;
            std::string attributeName;
            if (!read_string(attributeId, attributeName))
                return false;
            Common::WString value;
            if (!read_text(read_varint() >> 1, value))
                return false;
            m_sink.attribute(attributeName, value);
        }
        if (!read_content())
            return false;
        while (read_element(depth + 1))
        {
            if (!read_content())
                return false;
        }
        if (!healthy())
            return false;
        m_sink.end_element();
        return true;
    }

    binary_reader::binary_reader(xml_document& document) : m_document(document) {}

    void binary_reader::begin() { m_open.clear(); }

    void binary_reader::start_element(const std::string& name)
    {
        if (m_open.empty())
        {
            m_document.reset(new xml_node(m_names.get(name), nullptr));
            m_open.push_back(m_document.get());
            return;
        }
        m_open.push_back(&m_open.back()->AddChild(m_names.get(name)));
    }

    void binary_reader::end_element()
    {
        if (!m_open.empty())
        {
            m_open.back()->Complete();
            m_open.pop_back();
        }
    }

    void binary_reader::attribute(const std::string& name, const Common::WString& value)
    {
        if (!m_open.empty())
            m_open.back()->attributes.emplace(name, value);
    }

    void binary_reader::text(const Common::WString& text)
    {
        if (!m_open.empty())
            m_open.back()->texts.back() += text;
    }

    bool read_binary_xml(xml_reader_interface& sink, ri_file& file)
    {
        std::uint8_t header[2] = {0, 0};
        std::uint32_t got = 0;
        if (!file.GetError().Succeeded())
            return false;
        file.Read(header, sizeof header, got);
        if (got < sizeof header)
        {
            RecordEndOfFile(file, kHeaderTag);
            return false;
        }
        std::unique_ptr<xml_reader_core> reader;
        if (header[0] == kOldLayout)
            reader.reset(new xml_reader_binary_old(file, sink));
        else if (header[0] == kNewLayout)
            reader.reset(new xml_reader_binary_new(file, sink));
        else
            return false;
        return reader->run();
    }
}
