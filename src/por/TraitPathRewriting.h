#pragma once

#include "common/Types.h"
#include "por/UnitFactory.h"

#include <memory>

// Changed units along trait paths. Every result is made with the factory and
// owned by the caller. When one of these throws, the root is back in the
// caller's pointer as it was.
namespace Por
{
    namespace Util
    {
        // Replaces the unit at the path, equal to `oldValue`, by a copy of
        // `newValue` and returns the root, which leaves the caller's pointer.
        // A last property step changes the root in place; a last trait step,
        // or a unit inside a trait's value, rebuilds the units up to the
        // nearest property step outside trait values, or a copy of the whole
        // root. A missing unit before the last step throws 0xFA001B, a
        // property step on a unit that is no composite the type mismatch.
        std::auto_ptr<Construction::Unit> ReplaceUnitAtTraitPath(const Common::WString& path,
            std::auto_ptr<Construction::Unit>& root, const View::Unit& oldValue, const View::Unit& newValue,
            Construction::UnitFactory& factory);

        // Lays the value over the unit at the path, making the composites
        // missing on the way; every trait step adds a trait. An empty root
        // pointer builds a new unit. The root leaves the caller's pointer on
        // success; an array root is refused with the type mismatch, and
        // values that cannot be laid over what they meet throw 0xFA0011 or
        // the type mismatch.
        std::auto_ptr<Construction::Unit> PutUnitAtTraitPath(const Common::WString& path,
            std::auto_ptr<Construction::Unit>& root, const View::Unit& value, Construction::UnitFactory& factory);

        // A copy in which every trait named `oldName`, at every depth and
        // inside trait values, becomes a trait named `newName` holding a copy
        // of the replacement.
        std::auto_ptr<Construction::Unit> CopyWithReplacedTrait(const View::Unit& unit, const PropertyName& oldName,
            const PropertyName& newName, const View::Unit& replacement, Construction::UnitFactory& factory);

        // Copies the unit without its own traits of the name whose values
        // equal `excludedValue` (traits included); all else is copied.
        std::auto_ptr<Construction::Unit> CopyUnitExcludingTrait(const View::Unit& unit, const PropertyName& name,
            const View::Unit& excludedValue, Construction::UnitFactory& factory);
    }
}
