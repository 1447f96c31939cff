#include "serialization/XmlNode.h"

#include <cstring>
#include <limits>
#include <new>

namespace Serialization
{
    xml_name::xml_name(const std::string& text) : m_rep(new Rep{1, text}) {}

    xml_name::xml_name(const xml_name& other) noexcept : m_rep(other.m_rep) { ++m_rep->count; }

    xml_name& xml_name::operator=(const xml_name& other) noexcept
    {
        ++other.m_rep->count;
        this->~xml_name();
        m_rep = other.m_rep;
        return *this;
    }

    xml_name::~xml_name()
    {
        if (--m_rep->count == 0)
            delete m_rep;
    }

    xml_name xml_name_table::get(const std::string& text)
    {
        const auto found = m_names.find(std::string_view(text));
        if (found != m_names.end())
            return found->second;
        xml_name name(text);
        m_names.emplace(std::string_view(name.str()), name);
        return name;
    }

    xml_text& xml_text::operator=(xml_text&& other) noexcept
    {
        if (this != &other)
        {
            ::operator delete(m_rep);
            m_rep = other.m_rep;
            other.m_rep = nullptr;
        }
        return *this;
    }

    xml_text::~xml_text() { ::operator delete(m_rep); }

    const Common::WChar* xml_text::data() const
    {
        static const Common::WChar kEmpty[1] = {0};
        return m_rep ? units() : kEmpty;
    }

    xml_text& xml_text::operator+=(const Common::WString& more)
    {
        if (more.empty())
            return *this;
        const std::uint32_t size = m_rep ? m_rep->size : 0;
        const std::size_t kMaxUnits = (std::numeric_limits<std::uint32_t>::max() - sizeof(Rep)) / sizeof(Common::WChar);
        if (more.size() > kMaxUnits - size)
            throw std::bad_alloc();
        const std::size_t needed = size + more.size();
        if (!m_rep || needed > m_rep->capacity)
        {
            // Most pieces are written once; longer ones grow by half.
            std::size_t capacity = m_rep ? m_rep->capacity + m_rep->capacity / 2 : 0;
            if (capacity < needed || capacity > kMaxUnits)
                capacity = needed;
            Rep* const grown = static_cast<Rep*>(::operator new(sizeof(Rep) + capacity * sizeof(Common::WChar)));
            grown->size = size;
            grown->capacity = static_cast<std::uint32_t>(capacity);
            if (m_rep)
                std::memcpy(reinterpret_cast<Common::WChar*>(grown + 1), units(), size * sizeof(Common::WChar));
            ::operator delete(m_rep);
            m_rep = grown;
        }
        std::memcpy(units() + size, more.data(), more.size() * sizeof(Common::WChar));
        m_rep->size = static_cast<std::uint32_t>(needed);
        return *this;
    }

    bool xml_attributes::emplace(const std::string& name, const Common::WString& value)
    {
        if (!m_map)
            m_map.reset(new map_type);
        return m_map->emplace(name, value).second;
    }

    const xml_attributes::map_type& xml_attributes::Empty()
    {
        static const map_type empty;
        return empty;
    }

    xml_node::xml_node(const xml_name& name_, xml_node* parent_) : name(name_), parent(parent_) {}

    xml_node::xml_node(const std::string& name_, xml_node* parent_) : name(name_), parent(parent_) {}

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

    xml_node& xml_node::AddChild(const xml_name& childName)
    {
        std::unique_ptr<xml_node> child(new xml_node(childName, this));
        xml_node& added = *child;
        // The text piece first: a failure after the child is in leaves the
        // two lists out of step.
        texts.emplace_back();
        try
        {
            children.push_back(std::move(child));
        }
        catch (...)
        {
            texts.pop_back();
            throw;
        }
        return added;
    }

    xml_node& xml_node::AddChild(const std::string& childName) { return AddChild(xml_name(childName)); }

    void xml_node::Complete()
    {
        if (children.capacity() != children.size())
            children.shrink_to_fit();
        texts.shrink_to_fit();
    }
}
