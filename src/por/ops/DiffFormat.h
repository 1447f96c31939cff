#pragma once

#include "por/PropertyName.h"

// The names a diff is read by. Each marker is a trait with a nil value; only
// its presence counts. Nothing is escaped: a trait of the diffed units that
// bears one of these names is misread, so every name here is reserved.
namespace Por
{
    namespace Util
    {
        namespace DiffNames
        {
            extern const PropertyName kPackedDiff;
            extern const PropertyName kEmptyDiff;
            extern const PropertyName kTraitsOnlyDiff;
            extern const PropertyName kFullElementCopy;
            extern const PropertyName kFixedTraitedFullCopy;
            extern const PropertyName kFullDiff;
            extern const PropertyName kAdded;
            extern const PropertyName kRemoved;

            // The two properties of a trait-change entry.
            extern const PropertyName kPreviousValue;
            extern const PropertyName kNewValue;

            // Markers of hand-written patches that only the merge reads;
            // reserved like the others.
            extern const PropertyName kAddOrUpdate;
            extern const PropertyName kStateDeclaration;
        }
    }
}
