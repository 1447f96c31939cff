#pragma once

#include "serialization/XmlNode.h"

#include <cstdint>
#include <map>
#include <string>

namespace TestSupport
{
    // A one-line picture of a tree: name, attributes in braces, then the
    // text pieces (quoted, UTF-8, other units below 32 or above 126 as \uXXXX)
    // and children in document order, e.g. a{k="v"}["x" b[""] "y"].
    // A null tree is "(none)".
    std::string DescribeXmlTree(const Serialization::xml_node* node);

    // Writes binary XML packets by hand: the header at construction, then
    // the primitives in the order a test gives them.
    class BinaryXmlWriter
    {
    public:
        explicit BinaryXmlWriter(std::uint8_t layout, std::uint8_t ignored = 0);

        BinaryXmlWriter& Byte(std::uint8_t value);
        BinaryXmlWriter& Varint(std::uint32_t value);
        BinaryXmlWriter& Raw(const std::string& bytes);
        // A string reference: the name's id, and the first time also its
        // length and bytes. Ids count from 1.
        BinaryXmlWriter& Name(const std::string& name);
        // A varint length and the bytes.
        BinaryXmlWriter& Text(const std::string& utf8);
        // A new-layout content item or attribute value: length << 1 | raw.
        BinaryXmlWriter& Item(const std::string& bytes, bool raw = false);

        // The whole tree in the writer's layout.
        BinaryXmlWriter& Element(const Serialization::xml_node& node);

        const std::string& Bytes() const { return m_bytes; }

    private:
        std::uint8_t m_layout;
        std::string m_bytes;
        std::map<std::string, std::uint32_t> m_ids;
    };
}
