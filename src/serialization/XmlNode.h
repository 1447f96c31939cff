#pragma once

#include "common/Types.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Serialization
{
    // Packets come from other components; deeper trees are refused by both
    // readers so that neither parsing nor walking can exhaust the stack.
    const unsigned kMaxXmlNestingDepth = 512;

    // A packet's tree lives in a 32-bit process and may hold millions of
    // small elements, so its parts are kept to one pointer each where they
    // can be: names are shared between the nodes of a tree, empty texts and
    // attribute sets allocate nothing.

    // An element name; copies share one immutable text.
    class xml_name
    {
    public:
        explicit xml_name(const std::string& text);
        xml_name(const xml_name& other) noexcept;
        xml_name& operator=(const xml_name& other) noexcept;
        ~xml_name();

        const std::string& str() const { return m_rep->text; }
        operator const std::string&() const { return m_rep->text; }

        friend bool operator==(const xml_name& left, const std::string& right) { return left.str() == right; }
        friend bool operator==(const std::string& left, const xml_name& right) { return left == right.str(); }
        friend bool operator!=(const xml_name& left, const std::string& right) { return !(left == right); }
        friend bool operator!=(const std::string& left, const xml_name& right) { return !(left == right); }

    private:
        struct Rep
        {
            std::size_t count;
            std::string text;
        };
        Rep* m_rep;
    };

    // Hands out one shared name per distinct text for the nodes of one tree.
    class xml_name_table
    {
    public:
        xml_name get(const std::string& text);

    private:
        // Keyed by views of the shared texts, which the values keep alive.
        std::unordered_map<std::string_view, xml_name> m_names;
    };

    // A 16-bit text piece of an element: one pointer, null while empty.
    class xml_text
    {
    public:
        xml_text() noexcept : m_rep(nullptr) {}
        xml_text(const xml_text&) = delete;
        xml_text& operator=(const xml_text&) = delete;
        xml_text(xml_text&& other) noexcept : m_rep(other.m_rep) { other.m_rep = nullptr; }
        xml_text& operator=(xml_text&& other) noexcept;
        ~xml_text();

        xml_text& operator+=(const Common::WString& more);

        bool empty() const { return !m_rep; }
        std::size_t size() const { return m_rep ? m_rep->size : 0; }
        const Common::WChar* data() const;
        Common::WString str() const { return Common::WString(data(), size()); }
        operator Common::WString() const { return str(); }

        friend bool operator==(const xml_text& left, const Common::WString& right)
        {
            return left.size() == right.size() && right.compare(0, right.size(), left.data(), left.size()) == 0;
        }
        friend bool operator==(const Common::WString& left, const xml_text& right) { return right == left; }

    private:
        struct Rep
        {
            std::uint32_t size;
            std::uint32_t capacity;
            // The units follow the header.
        };
        Common::WChar* units() const { return reinterpret_cast<Common::WChar*>(m_rep + 1); }

        Rep* m_rep;
    };

    // The text pieces of an element, one more than its children; the first
    // is held in place, so a leaf allocates none.
    class xml_texts
    {
    public:
        xml_texts() = default;
        xml_texts(const xml_texts&) = delete;
        xml_texts& operator=(const xml_texts&) = delete;

        std::size_t size() const { return 1 + m_rest.size(); }
        xml_text& operator[](std::size_t i) { return i == 0 ? m_first : m_rest[i - 1]; }
        const xml_text& operator[](std::size_t i) const { return i == 0 ? m_first : m_rest[i - 1]; }
        xml_text& front() { return m_first; }
        const xml_text& front() const { return m_first; }
        xml_text& back() { return m_rest.empty() ? m_first : m_rest.back(); }
        const xml_text& back() const { return m_rest.empty() ? m_first : m_rest.back(); }
        void emplace_back() { m_rest.emplace_back(); }
        void pop_back() { m_rest.pop_back(); }
        void shrink_to_fit() { m_rest.shrink_to_fit(); }

        class const_iterator
        {
        public:
            const_iterator(const xml_texts* texts, std::size_t index) : m_texts(texts), m_index(index) {}
            const xml_text& operator*() const { return (*m_texts)[m_index]; }
            const xml_text* operator->() const { return &(*m_texts)[m_index]; }
            const_iterator& operator++()
            {
                ++m_index;
                return *this;
            }
            bool operator==(const const_iterator& other) const { return m_index == other.m_index; }
            bool operator!=(const const_iterator& other) const { return m_index != other.m_index; }

        private:
            const xml_texts* m_texts;
            std::size_t m_index;
        };
        const_iterator begin() const { return const_iterator(this, 0); }
        const_iterator end() const { return const_iterator(this, size()); }

    private:
        xml_text m_first;
        std::vector<xml_text> m_rest;
    };

    // The attributes of an element by name, in name order; one pointer,
    // null while there are none.
    class xml_attributes
    {
    public:
        typedef std::map<std::string, Common::WString> map_type;
        typedef map_type::const_iterator const_iterator;

        bool empty() const { return !m_map || m_map->empty(); }
        std::size_t size() const { return m_map ? m_map->size() : 0; }
        std::size_t count(const std::string& name) const { return m_map ? m_map->count(name) : 0; }
        const_iterator find(const std::string& name) const { return m_map ? m_map->find(name) : end(); }
        const_iterator begin() const { return m_map ? m_map->cbegin() : Empty().cbegin(); }
        const_iterator end() const { return m_map ? m_map->cend() : Empty().cend(); }
        // As the map's emplace: a name already present keeps its value.
        bool emplace(const std::string& name, const Common::WString& value);

    private:
        static const map_type& Empty();

        std::unique_ptr<map_type> m_map;
    };

    // One element of a parsed packet.
    struct xml_node
    {
        // Starts with one empty text piece.
        xml_node(const xml_name& name, xml_node* parent);
        xml_node(const std::string& name, xml_node* parent);
        // Releases the subtree without recursion, however deep it is.
        ~xml_node();
        xml_node(const xml_node&) = delete;
        xml_node& operator=(const xml_node&) = delete;

        // Appends a child and the empty text piece that follows it.
        xml_node& AddChild(const xml_name& childName);
        xml_node& AddChild(const std::string& childName);
        // Gives back what the growth of the child list set aside; the
        // readers call it when an element is complete.
        void Complete();

        xml_name name;
        xml_attributes attributes;
        std::vector<std::unique_ptr<xml_node>> children;
        // texts[i] is the character data after child i, texts[0] the data
        // before the first child.
        xml_texts texts;
        xml_node* parent;
    };

    // The root of a parsed packet; empty when nothing was built.
    typedef std::unique_ptr<xml_node> xml_document;
}
