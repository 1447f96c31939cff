#pragma once

#include "common/Types.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Serialization
{
    // Packets come from other components; deeper trees are refused by both
    // readers so that neither parsing nor walking can exhaust the stack.
    const unsigned kMaxXmlNestingDepth = 512;

    // One element of a parsed packet.
    struct xml_node
    {
        // Starts with one empty text piece.
        xml_node(const std::string& name, xml_node* parent);
        // Releases the subtree without recursion, however deep it is.
        ~xml_node();
        xml_node(const xml_node&) = delete;
        xml_node& operator=(const xml_node&) = delete;

        // Appends a child and the empty text piece that follows it.
        xml_node& AddChild(const std::string& childName);

        std::string name;
        std::map<std::string, Common::WString> attributes;
        std::vector<std::unique_ptr<xml_node>> children;
        // One more than the children: texts[i] is the character data after
        // child i, texts[0] the data before the first child.
        std::vector<Common::WString> texts;
        xml_node* parent;
    };

    // The root of a parsed packet; empty when nothing was built.
    typedef std::unique_ptr<xml_node> xml_document;
}
