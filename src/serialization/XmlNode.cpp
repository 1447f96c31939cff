#include "serialization/XmlNode.h"

namespace Serialization
{
    xml_node::xml_node(const std::string& name_, xml_node* parent_) : name(name_), texts(1), parent(parent_) {}

    xml_node::~xml_node()
    {
        // Walks down to a leaf and releases it, so every destructor below
        // this one finds no children. Parent links are set on the way down
        // to be independent of how the tree was built.
        xml_node* node = this;
        for (;;)
        {
            if (!node->children.empty())
            {
                xml_node* child = node->children.back().get();
                child->parent = node;
                node = child;
                continue;
            }
            if (node == this)
                break;
            xml_node* up = node->parent;
            up->children.pop_back();
            node = up;
        }
    }

    xml_node& xml_node::AddChild(const std::string& childName)
    {
        std::unique_ptr<xml_node> child(new xml_node(childName, this));
        xml_node& added = *child;
        children.push_back(std::move(child));
        texts.emplace_back();
        return added;
    }
}
