/*
 * Finds the part of an object that identifies it and turns that part into an ObjectID. GetObjectID
 * chains the two steps: GetKeyObject walks the tree until a unit with a "PrimaryKey" trait settles
 * the key object, and ComputeObjectID then either takes a GUID as it is or folds a hash into one.
 * The two replacing functions swap the key trait names on a view, and both names come from the
 * same two functions that the search and FindKeyTrait use.
 */
#include "dml/store/ObjectIdentity.h"

#include "common/MessageCatalogue.h"
#include "dml/store/Errors.h"
#include "por/TypedAccess.h"
#include "por/UnitTreeSearch.h"
#include "por/UnitUtilities.h"
#include "por/ValueTypeIndex.h"
#include "serialization/UnitHash.h"

namespace Dml
{
    namespace
    {
        const std::uint64_t kNoKeyObjectTag = 0x7D3A51E8C60F2B94ULL;

        const Por::PropertyName& PrimaryKeyName()
        {
            static const Por::PropertyName name("PrimaryKey");
            return name;
        }

        const Por::PropertyName& ForeignKeyName()
        {
            static const Por::PropertyName name("ForeignKey");
            return name;
        }

        // Units come from the level walk, "PrimaryKey" traits from the unit's
        // own trait set; the first trait found decides for its unit. A nil
        // value is tested inside the trait call: a view may make that trait
        // only for the call's duration.
        class ExtractKeyObject : public Por::ItemProcessor<const Por::View::Unit>,
                                 public Por::ItemProcessor<const Por::View::Trait>
        {
        public:
            ExtractKeyObject() : m_keyObject(nullptr), m_unit(nullptr) {}

            bool Process(const Por::View::Unit& unit) override
            {
                // Set before Find, which calls the trait overload below; that overload needs the
                // unit when the trait value is nil.
                m_unit = &unit;
                unit.GetTraits().Find(PrimaryKeyName(), *this);
                // True ends the walk, so units further on or deeper down cannot replace the key
                // object already found.
                return m_keyObject != nullptr;
            }

            bool Process(const Por::View::Trait& trait) override
            {
                const Por::View::Unit& value = trait.GetValue();
                // A nil trait marks its own unit as the key object, while a trait holding, say,
                // the number 5 makes that 5 the key object. The address of a value that is not nil
                // is kept after the call, so it must live as long as the object.
                m_keyObject = Por::Util::GetValueTypeIndex(value) == Por::Kind::Nil ? m_unit : &value;
                return true;
            }

            const Por::View::Unit* GetKeyObject() const { return m_keyObject; }

        private:
            const Por::View::Unit* m_keyObject;
            // The unit whose traits are being looked at.
            const Por::View::Unit* m_unit;
        };

        // Uses digest bytes 0 to 15. The first three fields are put together low byte first by
        // shifts, so the result does not depend on the machine's byte order: bytes 01 02 03 04
        // give Data1 0x04030201. Changing this order would change every hashed ObjectID.
        Common::Guid GuidFromDigest(const Por::Util::UnitHash& digest)
        {
            Common::Guid guid;
            guid.Data1 = static_cast<std::uint32_t>(digest[0]) | static_cast<std::uint32_t>(digest[1]) << 8 |
                static_cast<std::uint32_t>(digest[2]) << 16 | static_cast<std::uint32_t>(digest[3]) << 24;
            guid.Data2 = static_cast<std::uint16_t>(digest[4] | digest[5] << 8);
            guid.Data3 = static_cast<std::uint16_t>(digest[6] | digest[7] << 8);
            for (std::size_t i = 0; i < sizeof guid.Data4; ++i)
                guid.Data4[i] = digest[8 + i];
            return guid;
        }
    }

    const Por::View::Unit& GetKeyObject(const Por::View::Unit& object)
    {
        ExtractKeyObject extractor;
        Por::EnumerateUnitsByLevel(object, extractor);
        if (!extractor.GetKeyObject())
            throw MakeError(
                kNoKeyObjectTag, kObjectIdentificationNotFoundCode, Common::Msg::DmlObjectIdentificationNotFound);
        return *extractor.GetKeyObject();
    }

    Common::Guid ComputeObjectID(const Por::View::Unit& keyObject)
    {
        // The trait test matters for a GUID property that itself carries a nil "PrimaryKey": it is
        // its own key object, but it is hashed. The same GUID given as the trait's value, without
        // key traits, is returned as it is.
        if (Por::Util::GetValueTypeIndex(keyObject) == Por::Kind::Guid && !FindKeyTrait(keyObject))
            return Por::Util::GetUnitValue<Por::Guid>(keyObject);
        // Key objects that differ only in this property get the same ObjectID.
        const Por::View::PropertyRemovingUnitDecorator unstamped(keyObject, "DmlTimeStamp");
        return GuidFromDigest(Por::Util::CalculateUnitHash(unstamped));
    }

    Common::Guid GetObjectID(const Por::View::Unit& object) { return ComputeObjectID(GetKeyObject(object)); }

    bool FindKeyTrait(const Por::View::Unit& unit)
    {
        return Por::Util::HasTrait(unit, PrimaryKeyName()) || Por::Util::HasTrait(unit, ForeignKeyName());
    }

    Por::View::ReplaceTraitUnit ReplacePrimaryKeyWithForeignKey(const Por::View::Unit& unit)
    {
        return Por::View::ReplaceTraitUnit(unit, PrimaryKeyName(), ForeignKeyName());
    }

    Por::View::ReplaceTraitUnit ReplaceForeignKeyWithPrimaryKey(const Por::View::Unit& unit)
    {
        return Por::View::ReplaceTraitUnit(unit, ForeignKeyName(), PrimaryKeyName());
    }
}
