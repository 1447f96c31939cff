/*
 * Implements the comparison of descriptors and traits and supplies the fixed descriptors for
 * polymorphic objects. Descriptor equality compares trait lists by content, so separately built
 * lists can match.
 */
#include "serialization/FieldDescriptor.h"

namespace Serialization
{
    namespace
    {
        bool ListsEqual(const MetaInfoTraitList& left, const MetaInfoTraitList& right)
        {
            // A null list and an empty one differ, although neither holds a trait.
            if (!left || !right)
                return !left && !right;
            return *left == *right;
        }
    }

    // Narrowing drops the high byte: unit 0x0141 becomes 'A' (0x41), and 0x0100 ends the kind.
    MetaInfoTrait::MetaInfoTrait(const Por::PropertyName& name, const Common::WChar* kind, const Common::WString& value)
        : m_name(name), m_kind(), m_value(value)
    {
        // Kinds are compared as C texts, so a unit narrowed to 0 ends the text.
        for (const Common::WChar* unit = kind; unit && (*unit & 0xFF) != 0; ++unit)
            m_kind += static_cast<char>(static_cast<unsigned char>(*unit));
    }

    bool operator==(const MetaInfoTrait& left, const MetaInfoTrait& right)
    {
        return left.GetName() == right.GetName() && left.GetKind() == right.GetKind() &&
            left.GetValue() == right.GetValue();
    }

    FieldDescriptor::FieldDescriptor(const char* name_, bool atNextOnly_)
        : name(name_ ? name_ : ""), version(0), typeTraits(), fieldTraits(), atNextOnly(atNextOnly_), words{0, 0, 0}
    {
    }

    bool operator==(const FieldDescriptor& left, const FieldDescriptor& right)
    {
        return left.name == right.name && ListsEqual(left.typeTraits, right.typeTraits) &&
            ListsEqual(left.fieldTraits, right.fieldTraits);
    }

    Por::PropertyName MakeIsTraitName() { return Por::PropertyName("Is"); }

    const FieldDescriptor& GetClassIdField()
    {
        // Built on the first call and shared by later ones, so the returned reference stays valid
        // until static destruction.
        static const FieldDescriptor field("ClassID");
        return field;
    }

    const FieldDescriptor& GetObjectField()
    {
        static const FieldDescriptor field("Object");
        return field;
    }
}
