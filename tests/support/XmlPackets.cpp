#include "support/XmlPackets.h"

#include "common/Text.h"

#include <cstdio>

namespace TestSupport
{
    namespace
    {
        void Quote(std::string& out, const Common::WString& text)
        {
            out += '"';
            for (Common::WChar c : text)
            {
                if (c >= 32 && c <= 126 && c != '"' && c != '\\')
                {
                    out += static_cast<char>(c);
                }
                else if (c == '"' || c == '\\')
                {
                    out += '\\';
                    out += static_cast<char>(c);
                }
                else
                {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
                    out += escape;
                }
            }
            out += '"';
        }

        std::string Utf8(const Common::WString& text)
        {
            std::string out;
            Common::Utf16ToUtf8(out, text.data(), static_cast<std::uint32_t>(text.size()));
            return out;
        }

        void Describe(std::string& out, const Serialization::xml_node& node)
        {
            out += node.name;
            if (!node.attributes.empty())
            {
                out += '{';
                bool first = true;
                for (const auto& attribute : node.attributes)
                {
                    if (!first)
                        out += ' ';
                    first = false;
                    out += attribute.first + '=';
                    Quote(out, attribute.second);
                }
                out += '}';
            }
            out += '[';
            for (std::size_t i = 0; i < node.texts.size(); ++i)
            {
                if (i > 0)
                {
                    out += ' ';
                    if (i - 1 < node.children.size())
                        Describe(out, *node.children[i - 1]);
                    out += ' ';
                }
                Quote(out, node.texts[i]);
            }
            out += ']';
        }
    }

    std::string DescribeXmlTree(const Serialization::xml_node* node)
    {
        if (!node)
            return "(none)";
        std::string out;
        Describe(out, *node);
        return out;
    }

    BinaryXmlWriter::BinaryXmlWriter(std::uint8_t layout, std::uint8_t ignored) : m_layout(layout), m_bytes("BXML")
    {
        m_bytes += static_cast<char>(layout);
        m_bytes += static_cast<char>(ignored);
    }

    BinaryXmlWriter& BinaryXmlWriter::Byte(std::uint8_t value)
    {
        m_bytes += static_cast<char>(value);
        return *this;
    }

    BinaryXmlWriter& BinaryXmlWriter::Varint(std::uint32_t value)
    {
        while (value >= 0x80)
        {
            m_bytes += static_cast<char>((value & 0x7F) | 0x80);
            value >>= 7;
        }
        m_bytes += static_cast<char>(value);
        return *this;
    }

    BinaryXmlWriter& BinaryXmlWriter::Raw(const std::string& bytes)
    {
        m_bytes += bytes;
        return *this;
    }

    BinaryXmlWriter& BinaryXmlWriter::Name(const std::string& name)
    {
        const auto found = m_ids.find(name);
        if (found != m_ids.end())
            return Varint(found->second);
        const std::uint32_t id = static_cast<std::uint32_t>(m_ids.size() + 1);
        m_ids.emplace(name, id);
        return Varint(id).Text(name);
    }

    BinaryXmlWriter& BinaryXmlWriter::Text(const std::string& utf8)
    {
        return Varint(static_cast<std::uint32_t>(utf8.size())).Raw(utf8);
    }

    BinaryXmlWriter& BinaryXmlWriter::Item(const std::string& bytes, bool raw)
    {
        return Varint(static_cast<std::uint32_t>(bytes.size() << 1 | (raw ? 1 : 0))).Raw(bytes);
    }

    BinaryXmlWriter& BinaryXmlWriter::Element(const Serialization::xml_node& node)
    {
        Name(node.name);
        if (m_layout == 1)
        {
            Byte(static_cast<std::uint8_t>(node.attributes.size()));
            for (const auto& attribute : node.attributes)
                Name(attribute.first).Text(Utf8(attribute.second));
            Varint(static_cast<std::uint32_t>(node.texts.size())).Text(Utf8(node.texts[0]));
            for (std::size_t i = 0; i < node.children.size(); ++i)
                Element(*node.children[i]).Text(Utf8(node.texts[i + 1]));
            return *this;
        }
        for (const auto& attribute : node.attributes)
            Name(attribute.first).Item(Utf8(attribute.second));
        Varint(0).Item(Utf8(node.texts[0]));
        for (std::size_t i = 0; i < node.children.size(); ++i)
            Element(*node.children[i]).Item(Utf8(node.texts[i + 1]));
        return Varint(0);
    }
}
