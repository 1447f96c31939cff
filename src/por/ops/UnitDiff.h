#pragma once

#include "por/UnitFactory.h"

#include <memory>

// Diffs of a left unit (the old state) against a right one (the new state),
// written as units with the marker traits of DiffFormat.h. Every unit of a
// diff is new, made with the given factory; the inputs are only read.
namespace Por
{
    namespace Util
    {
        // Empty when the two units are deep-equal; never carries "PackedDiff".
        std::auto_ptr<Construction::Unit> Diff(
            const View::Unit& left, const View::Unit& right, Construction::UnitFactory& factory);

        // The outermost diff: never empty, always carries "PackedDiff"; equal
        // units give the empty diff.
        std::auto_ptr<Construction::Unit> MakePackedDiff(
            const View::Unit& left, const View::Unit& right, Construction::UnitFactory& factory);

        // A nil unit carrying "EmptyDiff".
        std::auto_ptr<Construction::Unit> MakeEmptyDiff(Construction::UnitFactory& factory);
        bool IsEmptyDiff(const View::Unit& unit);

        // The value part of a diff: empty when the values are equal.
        std::auto_ptr<Construction::Unit> DiffValues(
            const View::Unit& left, const View::Unit& right, Construction::UnitFactory& factory);
        // Completes a value diff (taken over, may be empty) with the trait part.
        std::auto_ptr<Construction::Unit> DiffTraits(const View::Unit& left, const View::Unit& right,
            Construction::UnitFactory& factory, std::auto_ptr<Construction::Unit> valueDiff);

        // A whole copy of the right array carrying "FullElementCopy", or empty
        // when the arrays are equal.
        std::auto_ptr<Construction::Unit> DiffArrays(
            const View::ArrayValue& left, const View::ArrayValue& right, Construction::UnitFactory& factory);
        // A composite with one property per differing name, or empty.
        std::auto_ptr<Construction::Unit> DiffComposites(
            const View::CompositeValue& left, const View::CompositeValue& right, Construction::UnitFactory& factory);
    }
}
