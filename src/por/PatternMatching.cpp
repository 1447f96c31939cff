/*
 * Decides whether a unit satisfies a pattern unit, and whether a pattern could raise an error
 * while being matched. MatchAt compares kinds, runs the pattern's traits through a registry of
 * operator functions, then descends into properties; Not and Or call back into it with a growing
 * depth. The visitor classes return true from Process to end an enumeration and leave the verdict
 * in a member. SafeAt follows the same routes without a source, so a new demand of an operator on
 * its operand has to be repeated in SafeOperator.
 */
#include "por/PatternMatching.h"

#include "common/MessageCatalogue.h"
#include "common/Text.h"
#include "por/ArrayAccess.h"
#include "por/ModuleError.h"
#include "por/TypedAccess.h"
#include "por/UnitNesting.h"
#include "por/UnitRef.h"
#include "por/UnitUtilities.h"
#include "por/ValueTypeIndex.h"
#include "por/ops/UnitEquality.h"
#include "por/ops/UnitOrdering.h"

#include <map>

namespace Por
{
    namespace
    {
        const std::uint64_t kNotRegisteredTag = 0x7579DF73E32DA19CULL;
        const std::uint64_t kRangeCheckTag = 0x7579DF73E32DA0F9ULL;
        const std::uint64_t kLikeOperandTag = 0x7579DF73E32DA14DULL;
        // Like has no escape for this character: the operand "50%" is cut into "50" and an empty
        // segment, so it accepts "150 kg".
        const Common::WChar kLikeWildcard = u'%';

        bool MatchAt(const View::Unit& source, const View::Unit& pattern, std::uint32_t depth);

        // The operand sits one level below the pattern that carries it.
        typedef bool (*PatternHandler)(const View::Unit& source, const View::Unit& operand, std::uint32_t operandDepth);

        // MatchAt has compared the kinds before an operator runs, so on a string pattern this
        // accepts any string but no number.
        bool AnyValue(const View::Unit&, const View::Unit&, std::uint32_t) { return true; }

        bool EqualValue(const View::Unit& source, const View::Unit& operand, std::uint32_t)
        {
            return Util::ValuesEqual(source, operand);
        }

        // Gives 0 for units of different kinds, which is also the answer for equal ones. Callers
        // have to test sameKind first, or LessEqual and GreaterEqual would accept a source of
        // another kind.
        int SameKindOrder(const View::Unit& source, const View::Unit& operand, bool& sameKind)
        {
            sameKind = Util::IsSameValueType(source, operand);
            return sameKind ? Util::CompareUnits(source, operand) : 0;
        }

        bool Less(const View::Unit& source, const View::Unit& operand, std::uint32_t)
        {
            bool sameKind = false;
            const int order = SameKindOrder(source, operand, sameKind);
            return sameKind && order < 0;
        }

        bool LessEqual(const View::Unit& source, const View::Unit& operand, std::uint32_t)
        {
            bool sameKind = false;
            const int order = SameKindOrder(source, operand, sameKind);
            return sameKind && order <= 0;
        }

        bool Greater(const View::Unit& source, const View::Unit& operand, std::uint32_t)
        {
            bool sameKind = false;
            const int order = SameKindOrder(source, operand, sameKind);
            return sameKind && order > 0;
        }

        bool GreaterEqual(const View::Unit& source, const View::Unit& operand, std::uint32_t)
        {
            bool sameKind = false;
            const int order = SameKindOrder(source, operand, sameKind);
            return sameKind && order >= 0;
        }

        // Both bounds are inclusive: From 3 and To 7 accept 3 and 7 but not 8.
        bool Between(const View::Unit& source, const View::Unit& operand, std::uint32_t)
        {
            const Util::ViewUnitRef bounds(&operand);
            const View::Unit& from = *bounds.FindMapValue("From").Get();
            const View::Unit& to = *bounds.FindMapValue("To").Get();
            // Bounds of two kinds are an error of the pattern and throw, whereas a source of
            // another kind is just no match. Once the bounds agree, comparing the source's kind
            // with one of them is enough.
            if (!Util::IsSameValueType(from, to))
                ThrowModuleError(kRangeCheckTag, kPatternErrorCode, Common::Msg::PorRangeCheckFailed);
            if (!Util::IsSameValueType(source, to))
                return false;
            if (Util::CompareUnits(source, from) < 0)
                return false;
            return Util::CompareUnits(source, to) <= 0;
        }

        // The operand is the list and the source the element looked for. The pattern carrying the
        // operator still needs the source's kind, not that of an array, because MatchAt compares
        // the two before it gets here.
        bool In(const View::Unit& source, const View::Unit& operand, std::uint32_t)
        {
            return ArrayContainsUnit(operand, source);
        }

        bool ValueIn(const View::Unit& source, const View::Unit& operand, std::uint32_t)
        {
            return ArrayContainsValue(operand, source);
        }

        // The roles are the reverse of In: here the source is the array that has to contain the
        // operand, so the arguments change places.
        bool IncludedInArray(const View::Unit& source, const View::Unit& operand, std::uint32_t)
        {
            return ArrayContainsUnit(source, operand);
        }

        bool ValueIncludedInArray(const View::Unit& source, const View::Unit& operand, std::uint32_t)
        {
            return ArrayContainsValue(source, operand);
        }

        bool Like(const View::Unit& source, const View::Unit& operand, std::uint32_t)
        {
            // The operand is checked before the source, so a malformed pattern is reported even
            // when the source is no string and could not have matched.
            if (Util::GetValueTypeIndex(operand) != Kind::String)
                ThrowModuleError(kLikeOperandTag, kPatternErrorCode, Common::Msg::PorStructureMismatch);
            if (Util::GetValueTypeIndex(source) != Kind::String)
                return false;
            return MatchesLikePattern(Util::GetUnitValue<Common::WString>(source),
                Util::GetUnitValue<Common::WString>(operand), kLikeWildcard);
        }

        // Negates the whole match of the operand as a pattern, including its kind check: an
        // operand of another kind than the source makes Not succeed.
        bool Not(const View::Unit& source, const View::Unit& operand, std::uint32_t operandDepth)
        {
            return !MatchAt(source, operand, operandDepth);
        }

        // Tries the source against one alternative after another and stops at the first that
        // matches. Errors in later alternatives therefore stay unnoticed once an earlier one has
        // matched.
        class AlternativeMatcher : public ItemProcessor<const View::Unit>
        {
        public:
            AlternativeMatcher(const View::Unit& source, std::uint32_t depth)
                : m_source(source), m_depth(depth), m_matched(false)
            {
            }

            bool Process(const View::Unit& pattern) override { return m_matched = MatchAt(m_source, pattern, m_depth); }

            const View::Unit& m_source;
            std::uint32_t m_depth;
            bool m_matched;
        };

        // An empty or malformed list of alternatives accepts everything.
        bool Or(const View::Unit& source, const View::Unit& operand, std::uint32_t operandDepth)
        {
            if (GetArraySize(operand) == 0)
                return true;
            // The array itself sits at operandDepth, so its elements count one level deeper.
            // SafeOperator adds the same two levels for an Or.
            AlternativeMatcher matcher(source, operandDepth + 1);
            GetArrayValue(operand).Enumerate(matcher);
            return matcher.m_matched;
        }

// Each of these operators is named like the trait it looks for: the source has to carry a trait of
// that name whose value agrees with the operand.
#define POR_CARRIED_TRAIT_OPERATOR(Function, Name) \
    bool Function(const View::Unit& source, const View::Unit& operand, std::uint32_t) \
    { \
        return Util::HasTraitWithValue(source, Name, operand); \
    }
        POR_CARRIED_TRAIT_OPERATOR(Is, "Is")
        POR_CARRIED_TRAIT_OPERATOR(Source, "Source")
        POR_CARRIED_TRAIT_OPERATOR(PrimaryKey, "PrimaryKey")
        POR_CARRIED_TRAIT_OPERATOR(ForeignKey, "ForeignKey")
#undef POR_CARRIED_TRAIT_OPERATOR

        typedef std::map<PropertyName, PatternHandler> PatternRegistry;

        // Built on the first call and shared by matching and by SafeOperator, so both know the
        // same operators. Keys compare by text, so a trait name made from 16-bit text, which
        // carries no hash, still finds its literal entry.
        const PatternRegistry& GetPatternRegistry()
        {
            static const PatternRegistry registry = {
                {"AnyValue", &AnyValue},
                {"EqualValue", &EqualValue},
                {"Less", &Less},
                {"LessEqual", &LessEqual},
                {"Greater", &Greater},
                {"GreaterEqual", &GreaterEqual},
                {"Between", &Between},
                {"In", &In},
                {"ValueIn", &ValueIn},
                {"IncludedInArray", &IncludedInArray},
                {"ValueIncludedInArray", &ValueIncludedInArray},
                {"Like", &Like},
                {"Not", &Not},
                {"Or", &Or},
                {"Is", &Is},
                {"Source", &Source},
                {"PrimaryKey", &PrimaryKey},
                {"ForeignKey", &ForeignKey},
            };
            return registry;
        }

        // Joins the operators of one pattern with a logical and: GreaterEqual 3 together with Less
        // 10 accepts 3 to 9 among integers. m_matched starts as true and the first operator that
        // fails ends the enumeration, so its verdict is not overwritten.
        class OperatorChecker : public ItemProcessor<const View::Trait>
        {
        public:
            OperatorChecker(const View::Unit& source, std::uint32_t depth)
                : m_registry(GetPatternRegistry()), m_source(source), m_depth(depth), m_matched(true)
            {
            }

            bool Process(const View::Trait& trait) override
            {
                const PatternRegistry::const_iterator handler = m_registry.find(trait.GetName());
                // An unknown name is noticed only when the enumeration reaches it. If an earlier
                // operator has failed, or the kinds differed, the match ends as false without this
                // error.
                if (handler == m_registry.end())
                    ThrowModuleError(kNotRegisteredTag, kPatternErrorCode, Common::Msg::PorPatternTraitNotRegistered,
                        Common::WidenCString(trait.GetName().GetText()));
                m_matched = handler->second(m_source, trait.GetValue(), m_depth + 1);
                return !m_matched;
            }

            const PatternRegistry& m_registry;
            const View::Unit& m_source;
            std::uint32_t m_depth;
            bool m_matched;
        };

        // Requires each property of the pattern in the source; further properties of the source
        // are not looked at.
        class PropertyMatcher : public ItemProcessor<const View::Property>
        {
        public:
            PropertyMatcher(const View::Unit& source, std::uint32_t depth)
                : m_source(source), m_depth(depth), m_matched(true)
            {
            }

            bool Process(const View::Property& pattern) override
            {
                const View::Property* property = Util::FindProperty(m_source, pattern.GetName());
                // A missing property fails even where the pattern's property is a nil that would
                // accept any value, so such a nil tests for presence.
                m_matched = property && MatchAt(property->GetUnit(), pattern.GetUnit(), m_depth + 1);
                return !m_matched;
            }

            const View::Unit& m_source;
            std::uint32_t m_depth;
            bool m_matched;
        };

        bool MatchAt(const View::Unit& source, const View::Unit& pattern, std::uint32_t depth)
        {
            // Comes before any descent, so that patterns nested too deeply end in an error instead
            // of exhausting the stack.
            Util::CheckUnitNesting(depth);
            const std::uint32_t kind = Util::GetValueTypeIndex(pattern);
            const bool hasTraits = Util::HasTraits(pattern);
            if (kind == Kind::Nil && !hasTraits)
                return true;
            // This holds for patterns with traits too. The value of a scalar pattern that has
            // operators is not compared, but its kind counts: an integer 0 with Less 10 accepts 7
            // and refuses the string "7".
            if (kind != Util::GetValueTypeIndex(source))
                return false;
            // Plain scalars and arrays end here by comparison. A composite goes on to its
            // properties, so an empty composite without traits accepts any composite.
            if (!hasTraits && kind != Kind::Composite)
                return Util::ValuesEqual(source, pattern);
            // A composite pattern without traits has no operator to look up.
            if (hasTraits)
            {
                OperatorChecker operators(source, depth);
                pattern.GetTraits().Enumerate(operators);
                if (!operators.m_matched)
                    return false;
            }
            // For scalars and arrays the operators have decided everything; the elements of an
            // array pattern with traits are not compared.
            if (kind != Kind::Composite)
                return true;
            PropertyMatcher properties(source, depth);
            Util::EnumerateProperties(pattern, properties);
            return properties.m_matched;
        }
    }

    namespace
    {
        // Far below kMaxUnitNesting, so that no check of the match can fire.
        const std::uint32_t kSafePatternDepth = 64;

        bool SafeAt(const View::Unit& pattern, std::uint32_t depth);

        // A unit of any shape used as an operand value: only its depth matters.
        bool ShallowValue(const View::Unit& unit, std::uint32_t depth);

        // Checks the direct children of a unit, one level below m_depth, either as patterns
        // through SafeAt or as mere values through ShallowValue. m_safe starts as true, so a unit
        // without children passes.
        class ShallowChecker : public ItemProcessor<const View::Unit>,
                               public ItemProcessor<const View::Property>,
                               public ItemProcessor<const View::Trait>
        {
        public:
            ShallowChecker(std::uint32_t depth, bool asPatterns) : m_depth(depth), m_asPatterns(asPatterns) {}

            bool Process(const View::Unit& unit) override { return Fail(unit); }
            bool Process(const View::Property& property) override { return Fail(property.GetUnit()); }
            bool Process(const View::Trait& trait) override { return Fail(trait.GetValue()); }

            bool m_safe = true;

        private:
            // Despite its name it runs the check for either outcome, and returns true, which ends
            // the enumeration, when the child is not safe.
            bool Fail(const View::Unit& unit)
            {
                m_safe = m_asPatterns ? SafeAt(unit, m_depth + 1) : ShallowValue(unit, m_depth + 1);
                return !m_safe;
            }

            std::uint32_t m_depth;
            bool m_asPatterns;
        };

        // The depth limit also bounds this function's own recursion: a unit at depth 64 is still
        // examined, its child at 65 gives false.
        bool ShallowValue(const View::Unit& unit, std::uint32_t depth)
        {
            if (depth > kSafePatternDepth)
                return false;
            ShallowChecker checker(depth, false);
            // The checker has three ItemProcessor bases; the cast picks the one for traits.
            unit.GetTraits().Enumerate(static_cast<ItemProcessor<const View::Trait>&>(checker));
            const std::uint32_t kind = Util::GetValueTypeIndex(unit);
            // The same checker is used again, and each Process overwrites m_safe. Going on after a
            // failed trait would let a later shallow child hide the failure.
            if (checker.m_safe && kind == Kind::Composite)
                Util::EnumerateProperties(unit, checker);
            else if (checker.m_safe && kind == Kind::Array)
                GetArrayValue(unit).Enumerate(checker);
            return checker.m_safe;
        }

        // Repeats, without a source, the conditions under which a handler throws. Handlers are
        // recognised by function pointer, so a new operator that throws or that reads its operand
        // as a pattern needs a branch here; otherwise its operand is checked for depth alone.
        bool SafeOperator(const PropertyName& name, const View::Unit& operand, std::uint32_t depth)
        {
            const PatternRegistry& registry = GetPatternRegistry();
            const PatternRegistry::const_iterator handler = registry.find(name);
            if (handler == registry.end())
                return false;
            if (handler->second == &Between)
            {
                const Util::ViewUnitRef bounds(&operand);
                const Util::ViewUnitRef from = bounds.FindMapValue("From");
                const Util::ViewUnitRef to = bounds.FindMapValue("To");
                if (!from.IsValid() || !to.IsValid() || !Util::IsSameValueType(*from.Get(), *to.Get()))
                    return false;
            }
            if (handler->second == &Like && Util::GetValueTypeIndex(operand) != Kind::String)
                return false;
            // The operands of Not, and the elements of an Or below, are patterns themselves, so
            // their own operators have to be checked and not just their depth.
            if (handler->second == &Not)
                return SafeAt(operand, depth + 1);
            if (handler->second == &Or && Util::GetValueTypeIndex(operand) == Kind::Array)
            {
                ShallowChecker alternatives(depth + 1, true);
                GetArrayValue(operand).Enumerate(alternatives);
                return alternatives.m_safe;
            }
            return ShallowValue(operand, depth + 1);
        }

        class SafeOperators : public ItemProcessor<const View::Trait>
        {
        public:
            explicit SafeOperators(std::uint32_t depth) : m_depth(depth) {}

            bool Process(const View::Trait& trait) override
            {
                m_safe = SafeOperator(trait.GetName(), trait.GetValue(), m_depth);
                return !m_safe;
            }

            std::uint32_t m_depth;
            bool m_safe = true;
        };

        // Visits each operator and property until one is unsafe, also those that a real match
        // might skip after an early mismatch. The answer thus does not depend on the source.
        bool SafeAt(const View::Unit& pattern, std::uint32_t depth)
        {
            if (depth > kSafePatternDepth)
                return false;
            SafeOperators operators(depth);
            pattern.GetTraits().Enumerate(operators);
            if (!operators.m_safe)
                return false;
            const std::uint32_t kind = Util::GetValueTypeIndex(pattern);
            if (kind == Kind::Composite)
            {
                ShallowChecker properties(depth, true);
                Util::EnumerateProperties(pattern, properties);
                return properties.m_safe;
            }
            // A plain value is compared, never read as a pattern.
            return kind != Kind::Array || Util::HasTraits(pattern) || ShallowValue(pattern, depth);
        }
    }

    bool PatternCannotThrow(const View::Unit& pattern) { return SafeAt(pattern, 0); }

    bool MatchesPattern(const View::Unit& source, const View::Unit& pattern) { return MatchAt(source, pattern, 0); }

    // Takes the leftmost occurrence of each segment after the end of the previous one. As nothing
    // is anchored, the earliest hit leaves the most text for the rest, so no backtracking is
    // needed. "ab%cd" in "xabycdz" finds "ab" at 1, goes on from 3, finds "cd" at 4 and accepts.
    bool MatchesLikePattern(const Common::WString& text, const Common::WString& pattern, Common::WChar wildcard)
    {
        if (pattern.empty())
            return true;
        if (pattern.find(wildcard) == Common::WString::npos)
            return text == pattern;
        std::size_t position = 0;
        std::size_t segmentBegin = 0;
        while (segmentBegin <= pattern.size())
        {
            std::size_t segmentEnd = pattern.find(wildcard, segmentBegin);
            if (segmentEnd == Common::WString::npos)
                segmentEnd = pattern.size();
            // Leading, trailing or doubled wildcards give empty segments, which demand nothing;
            // "%" alone accepts even an empty text.
            if (segmentEnd > segmentBegin)
            {
                const std::size_t found = text.find(pattern.data() + segmentBegin, position, segmentEnd - segmentBegin);
                if (found == Common::WString::npos)
                    return false;
                // Continuing behind the hit keeps segments from overlapping: "ab%bc" refuses
                // "abc", because the search for "bc" starts at 2.
                position = found + (segmentEnd - segmentBegin);
            }
            // Steps over the wildcard. After the last segment this is size + 1, which ends the
            // loop.
            segmentBegin = segmentEnd + 1;
        }
        return true;
    }
}
