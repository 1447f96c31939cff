/*
 * Defines the single object behind each name a diff is read by, so the merge tests for the same
 * spelling everywhere.
 */
#include "por/ops/DiffFormat.h"

namespace Por
{
    namespace Util
    {
        namespace DiffNames
        {
            // The extern declarations in the header give these constants external linkage; without
            // that include each would be private to this source.
            const PropertyName kPackedDiff("PackedDiff");
            const PropertyName kEmptyDiff("EmptyDiff");
            const PropertyName kTraitsOnlyDiff("TraitsOnlyDiff");
            const PropertyName kFullElementCopy("FullElementCopy");
            const PropertyName kFixedTraitedFullCopy("FixedTraitedFullCopy");
            const PropertyName kFullDiff("FullDiff");
            const PropertyName kAdded("Added");
            const PropertyName kRemoved("Removed");
            const PropertyName kPreviousValue("PreviousValue");
            const PropertyName kNewValue("NewValue");
            const PropertyName kAddOrUpdate("AddOrUpdate");
            const PropertyName kStateDeclaration("StateDeclaration");
        }
    }
}
