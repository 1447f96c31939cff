#pragma once

#include "por/View.h"

namespace Por
{
    namespace Util
    {
        // Deep equality: traits (as sets of name and value) and values, at
        // every depth. A unit is equal to itself without any comparison.
        bool UnitsEqual(const View::Unit& left, const View::Unit& right);

        // Equality of the two values; the traits of these two units are not
        // compared, those of nested units are.
        bool ValuesEqual(const View::Unit& left, const View::Unit& right);

        // Every trait of `left` has a trait of the same name and an equal
        // value on `right`.
        bool TraitsIncluded(const View::Unit& left, const View::Unit& right);
        bool TraitsEqual(const View::Unit& left, const View::Unit& right);

        bool ArraysEqual(const View::ArrayValue& left, const View::ArrayValue& right);
        bool CompositesEqual(const View::CompositeValue& left, const View::CompositeValue& right);
    }
}
