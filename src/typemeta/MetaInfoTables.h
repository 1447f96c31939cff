#pragma once

#include "common/NonCopyable.h"
#include "common/Types.h"
#include "serialization/FieldDescriptor.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <vector>

namespace Serialization
{
    // A declared type's trait list: the one trait "Is" with its qualified name.
    typedef MetaInfoTraitList TypeMetaInfo;

    // Byte-wise order of NUL-terminated names.
    struct FieldNameLess
    {
        bool operator()(const char* left, const char* right) const { return std::strcmp(left, right) < 0; }
    };

    // Field name (the literal itself, not copied) to that field's own list.
    typedef std::map<const char*, MetaInfoTraitList, FieldNameLess> FieldMetaInfo;

    // "Is" with value kind "StringValue" and the name widened byte by byte.
    MetaInfoTrait MakeIsTrait(const char* typeName);

    // A vector holding one copy of the trait, with room for no more.
    MetaInfoTraits MakeSingleTraitVector(const MetaInfoTrait& trait);

    // One field of a field table with the names of its traits, in order;
    // every field trait has the value kind "NilValue" and no value.
    struct FieldDeclaration
    {
        const char* name;
        const Common::WChar* const* traits;
        std::size_t traitCount;
    };

    // One static of a declaration unit: a type static or a field table.
    struct Declaration
    {
        enum Kind
        {
            kType,
            kFieldTable
        };

        Kind kind;
        const char* typeName;
        const FieldDeclaration* fields;
        std::size_t fieldCount;
    };

    template <std::size_t N>
    constexpr FieldDeclaration DeclareField(const char* name, const Common::WChar* const (&traits)[N])
    {
        return FieldDeclaration{name, traits, N};
    }

    constexpr Declaration DeclareType(const char* typeName)
    {
        return Declaration{Declaration::kType, typeName, nullptr, 0};
    }

    template <std::size_t N>
    constexpr Declaration DeclareFieldTable(const FieldDeclaration (&fields)[N])
    {
        return Declaration{Declaration::kFieldTable, nullptr, fields, N};
    }

    // The statics of one declaration unit, built from its constant table in
    // table order when the module is loaded. Each is registered for
    // destruction as soon as it is built, so they go in reverse order, also
    // when building stops half-way. Nothing looks them up at run time.
    class DeclarationUnit : private Common::NonCopyable
    {
    public:
        struct Static
        {
            const Declaration* declaration;
            TypeMetaInfo type; // a type static
            FieldMetaInfo fields; // a field table
        };

        template <std::size_t N>
        explicit DeclarationUnit(const Declaration (&table)[N]) : DeclarationUnit(table, N)
        {
        }

        DeclarationUnit(const Declaration* table, std::size_t count);

        // In building order.
        const std::vector<Static>& GetStatics() const { return m_built.statics; }

        // Destroys the static built last; false when none is left.
        bool DestroyLast();

    private:
        struct Built
        {
            ~Built();
            std::vector<Static> statics;
        };

        Built m_built;
    };
}
