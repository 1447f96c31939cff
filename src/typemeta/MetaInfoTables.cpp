/*
 * Turns the constant tables of the declaration units into trait lists held on the heap. A
 * DeclarationUnit walks its table once, building a one-trait list for a type entry or a map of
 * lists for a field table, and appends the result to its statics. Destruction takes them from the
 * back, whether through DestroyLast or through the destructor of Built.
 */
#include "typemeta/MetaInfoTables.h"

#include "common/Text.h"
#include "por/PropertyName.h"

#include <boost/shared_ptr.hpp>

#include <utility>

namespace Serialization
{
    namespace
    {
        TypeMetaInfo BuildType(const char* typeName)
        {
            return TypeMetaInfo(new MetaInfoTraits(MakeSingleTraitVector(MakeIsTrait(typeName))));
        }

        FieldMetaInfo BuildFieldTable(const FieldDeclaration* fields, std::size_t count)
        {
            FieldMetaInfo table;
            for (std::size_t f = 0; f < count; ++f)
            {
                // A field declared twice keeps its last list.
                boost::shared_ptr<MetaInfoTraits> list(new MetaInfoTraits);
                for (std::size_t t = 0; t < fields[f].traitCount; ++t)
                    list->push_back(
                        MetaInfoTrait(Por::PropertyName(fields[f].traits[t]), kNilValueKind, Common::WString()));
                // The map compares names by content but stores the pointer, so the name must
                // outlive the table. A field with the traits PrimaryKey and Instance gets one list
                // of two entries in that order.
                table[fields[f].name] = list;
            }
            return table;
        }
    }

    MetaInfoTrait MakeIsTrait(const char* typeName)
    {
        return MetaInfoTrait(MakeIsTraitName(), kStringValueKind, Common::WidenCString(typeName));
    }

    MetaInfoTraits MakeSingleTraitVector(const MetaInfoTrait& trait)
    {
        MetaInfoTraits traits;
        traits.reserve(1);
        traits.push_back(trait);
        return traits;
    }

    DeclarationUnit::DeclarationUnit(const Declaration* table, std::size_t count)
    {
        // Room for all first, so that registering a built static cannot fail.
        m_built.statics.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            // Only the member matching the kind is filled below; the other stays empty.
            Static built{&table[i], TypeMetaInfo(), FieldMetaInfo()};
            if (table[i].kind == Declaration::kType)
                built.type = BuildType(table[i].typeName);
            else
                built.fields = BuildFieldTable(table[i].fields, table[i].fieldCount);
            m_built.statics.push_back(std::move(built));
        }
    }

    bool DeclarationUnit::DestroyLast()
    {
        if (m_built.statics.empty())
            return false;
        m_built.statics.pop_back();
        return true;
    }

    // A vector does not promise the order in which it destroys its elements, so they are popped
    // one by one from the back. This sits in a member's destructor because it also runs when the
    // unit's constructor throws, where the unit's own would not.
    DeclarationUnit::Built::~Built()
    {
        while (!statics.empty())
            statics.pop_back();
    }
}
