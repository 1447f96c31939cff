/*
 * Builds and copies names that either borrow a literal's text or own a narrowed copy, keeping
 * m_text pointed at whichever applies.
 */
#include "por/PropertyName.h"

namespace Por
{
    PropertyName::PropertyName() : m_storage(), m_text(""), m_hash(0) {}

    PropertyName::PropertyName(const Common::WChar* text) : m_storage(), m_text(nullptr), m_hash(0)
    {
        std::size_t length = 0;
        if (text)
            while (text[length] != 0)
                ++length;
        Narrow(text, length);
    }

    PropertyName::PropertyName(const Common::WString& text) : m_storage(), m_text(nullptr), m_hash(0)
    {
        std::size_t length = 0;
        while (length < text.size() && text[length] != 0)
            ++length;
        Narrow(text.data(), length);
    }

    void PropertyName::Narrow(const Common::WChar* text, std::size_t length)
    {
        m_storage.resize(length);
        // Only the low byte survives, so 0x0141 becomes 0x41, the same as "A".
        for (std::size_t i = 0; i < length; ++i)
            m_storage[i] = static_cast<char>(static_cast<unsigned char>(text[i] & 0xFF));
        // Taken after the resize, which may move the buffer.
        m_text = m_storage.c_str();
    }

    // An owned text needs a pointer into the new object's storage, since the other's buffer dies
    // with it. This relies on m_storage being declared, and so initialised, before m_text.
    PropertyName::PropertyName(const PropertyName& other)
        : m_storage(other.OwnsText() ? other.m_storage : std::string()),
          m_text(other.OwnsText() ? m_storage.c_str() : other.m_text),
          m_hash(other.m_hash)
    {
    }

    PropertyName& PropertyName::operator=(const PropertyName& other)
    {
        if (this != &other)
        {
            if (other.OwnsText())
            {
                m_storage = other.m_storage;
                m_text = m_storage.c_str();
            }
            else
            {
                m_storage.clear();
                m_text = other.m_text;
            }
            m_hash = other.m_hash;
        }
        return *this;
    }

    std::uint32_t PropertyName::HashBytes(const char* bytes, std::size_t count)
    {
        // The terminator counts: the literal "" hashes one zero byte to 0x9E3779B9, while a
        // default name has 0.
        std::uint32_t hash = 0;
        for (std::size_t i = 0; i < count; ++i)
        {
            const std::uint32_t b = static_cast<unsigned char>(bytes[i]);
            hash ^= b + 0x9E3779B9U + (hash << 6) + (hash >> 2);
        }
        return hash;
    }
}
