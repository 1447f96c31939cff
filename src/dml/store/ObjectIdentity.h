#pragma once

#include "common/Guid.h"
#include "por/View.h"
#include "por/ViewDecorators.h"

// Which part of a stored object identifies it, and the 16-byte ObjectID
// computed from that part. Nothing is cached: every call walks and hashes.
namespace Dml
{
    // The first unit, level by level, that carries a "PrimaryKey" trait (a nil
    // trait value), or that trait's value (any other value). It lives as long
    // as the object. Throws 0xFC000A when the tree has no "PrimaryKey" outside
    // trait values.
    const Por::View::Unit& GetKeyObject(const Por::View::Unit& object);

    // A GUID key object without key traits of its own is its own ObjectID;
    // any other key object is hashed without its property "DmlTimeStamp".
    Common::Guid ComputeObjectID(const Por::View::Unit& keyObject);

    Common::Guid GetObjectID(const Por::View::Unit& object);

    // The unit itself carries "PrimaryKey" or "ForeignKey".
    bool FindKeyTrait(const Por::View::Unit& unit);

    // Views of the unit with its own key trait shown under the other name;
    // the unit must outlive them.
    Por::View::ReplaceTraitUnit ReplacePrimaryKeyWithForeignKey(const Por::View::Unit& unit);
    Por::View::ReplaceTraitUnit ReplaceForeignKeyWithPrimaryKey(const Por::View::Unit& unit);
}
