#pragma once

#include "common/Types.h"
#include "por/View.h"

// Matching units against pattern units. A nil pattern without traits matches
// anything; otherwise the kinds must be equal. The traits of a pattern are
// operators whose values are their operands ("Less", "Like", "Or" ...); a
// pattern without them that is no composite compares values. A composite
// pattern also needs each of its properties in the source, matching in turn.
namespace Por
{
    // An operator name nobody registered throws 0xFA000E; patterns nested
    // deeper than kMaxUnitNesting throw 0xFA000F.
    bool MatchesPattern(const View::Unit& source, const View::Unit& pattern);

    // True when MatchesPattern cannot throw for this pattern, whatever the
    // source (of a depth that a copy admits): every operator is registered,
    // every operand has the shape its operator requires and the pattern is
    // shallow. False leaves it open. Lets a caller test fewer sources than
    // all without hiding an error that testing all of them would raise.
    bool PatternCannotThrow(const View::Unit& pattern);

    // The pattern cut at each wildcard into segments that must occur in the
    // text in order, anywhere: nothing is anchored to either end. A pattern
    // without a wildcard must equal the text; an empty one matches all.
    bool MatchesLikePattern(const Common::WString& text, const Common::WString& pattern, Common::WChar wildcard);
}
