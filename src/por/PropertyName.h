#pragma once

#include "common/Types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Por
{
    // The 8-bit name of a property or a trait. A name made from a literal
    // borrows the literal's text and carries its hash; a name made from
    // 16-bit text owns a narrowed copy and carries no hash (0). Names compare
    // by their text alone.
    class PropertyName
    {
    public:
        PropertyName();

        template <std::size_t N>
        PropertyName(const char (&literal)[N]) : m_storage(), m_text(literal), m_hash(HashBytes(literal, N))
        {
        }

        // Each 16-bit unit up to the first NUL keeps only its low 8 bits; a
        // null pointer gives the empty name.
        explicit PropertyName(const Common::WChar* text);
        explicit PropertyName(const Common::WString& text);

        PropertyName(const PropertyName& other);
        PropertyName& operator=(const PropertyName& other);

        const char* GetText() const { return m_text; }
        std::uint32_t GetHash() const { return m_hash; }
        bool OwnsText() const { return m_text == m_storage.c_str(); }

        // The hash of a literal runs over its bytes including the terminator.
        static std::uint32_t HashBytes(const char* bytes, std::size_t count);

    private:
        void Narrow(const Common::WChar* text, std::size_t length);

        std::string m_storage;
        const char* m_text;
        std::uint32_t m_hash;
    };

    // Three-way strcmp of the texts, bytes compared unsigned. Names copied
    // from one borrowed literal share its text.
    inline int CompareNames(const PropertyName& left, const PropertyName& right)
    {
        if (left.GetText() == right.GetText())
            return 0;
        const int result = std::strcmp(left.GetText(), right.GetText());
        return (result > 0) - (result < 0);
    }

    inline bool operator==(const PropertyName& left, const PropertyName& right)
    {
        return CompareNames(left, right) == 0;
    }
    inline bool operator!=(const PropertyName& left, const PropertyName& right)
    {
        return CompareNames(left, right) != 0;
    }
    inline bool operator<(const PropertyName& left, const PropertyName& right) { return CompareNames(left, right) < 0; }
}
