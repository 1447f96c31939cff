#pragma once

// Hand-built diffs and patches for the diff and merge tests.

#include "PrintedUnits.h"
#include "UnitSamples.h"

#include "por/ops/DiffFormat.h"
#include "por/ops/UnitEquality.h"

#include <gtest/gtest.h>

namespace Samples
{
    namespace Names = Por::Util::DiffNames;

    // The unit with nil marker traits added.
    template <class... Markers>
    UnitPtr Marked(UnitPtr unit, const Markers&... markers)
    {
        int unused[] = {0, (unit = With(unit, markers, Nil()), 0)...};
        (void)unused;
        return unit;
    }

    inline UnitPtr Entry(UnitPtr previous, UnitPtr next)
    {
        return Marked(Comp(Prop(Names::kPreviousValue, previous), Prop(Names::kNewValue, next)), Names::kFullDiff);
    }

    // Trait-change entries as the diff writes them.
    inline UnitPtr Removal(UnitPtr previous) { return Entry(previous, Marked(Nil(), Names::kRemoved)); }
    inline UnitPtr Addition(UnitPtr next) { return Entry(Marked(Nil(), Names::kAdded), next); }

    inline UnitPtr TraitsOnly() { return Marked(Comp(), Names::kTraitsOnlyDiff); }

    inline ::testing::AssertionResult SameUnit(const Por::View::Unit* actual, const Por::View::Unit* expected)
    {
        if (!actual && !expected)
            return ::testing::AssertionSuccess();
        if (actual && expected && Por::Util::UnitsEqual(*actual, *expected))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "\nactual:\n"
                                             << (actual ? Printed(*actual) : std::string("(none)\n")) << "expected:\n"
                                             << (expected ? Printed(*expected) : std::string("(none)\n"));
    }
}
