#pragma once

#include "common/Types.h"
#include "por/PropertyName.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Serialization
{
    // The two kinds of meta-information values the unit serializer knows.
    const Common::WChar kStringValueKind[] = u"StringValue";
    const Common::WChar kNilValueKind[] = u"NilValue";

    // Meta information that a type or a field attaches to its serialised form,
    // e.g. "Is" with the type's name, or "Obscured" on a password field.
    class MetaInfoTrait
    {
    public:
        // The kind keeps only the low 8 bits of each unit; null is empty.
        MetaInfoTrait(const Por::PropertyName& name, const Common::WChar* kind, const Common::WString& value);

        const Por::PropertyName& GetName() const { return m_name; }
        const std::string& GetKind() const { return m_kind; }
        const Common::WString& GetValue() const { return m_value; }

    private:
        Por::PropertyName m_name;
        std::string m_kind;
        Common::WString m_value;
    };

    bool operator==(const MetaInfoTrait& left, const MetaInfoTrait& right);
    inline bool operator!=(const MetaInfoTrait& left, const MetaInfoTrait& right) { return !(left == right); }

    // Lists are shared by many descriptors and statics, and never change once built.
    typedef std::vector<MetaInfoTrait> MetaInfoTraits;
    typedef boost::shared_ptr<const MetaInfoTraits> MetaInfoTraitList;

    // Names and describes one element of a serialisation stream; an empty
    // name stands for the element being written or read itself. Copies share
    // the lists.
    struct FieldDescriptor
    {
        // A null name is the empty name.
        explicit FieldDescriptor(const char* name, bool atNextOnly = false);

        std::string name;
        std::uint64_t version; // 0: none
        MetaInfoTraitList typeTraits;
        MetaInfoTraitList fieldTraits;
        // A reader takes this element only at the next unread position.
        bool atNextOnly;
        // Carried along and never interpreted.
        std::uint32_t words[3];
    };

    // Name and both lists (null only equals null); version, flag and the
    // three words do not count.
    bool operator==(const FieldDescriptor& left, const FieldDescriptor& right);
    inline bool operator!=(const FieldDescriptor& left, const FieldDescriptor& right) { return !(left == right); }

    // The trait name "Is", which carries a type's qualified name.
    Por::PropertyName MakeIsTraitName();

    // A polymorphic object is written as its class identifier and the object.
    const FieldDescriptor& GetClassIdField();
    const FieldDescriptor& GetObjectField();
}
