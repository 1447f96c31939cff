/*
 * Defines one order over units, used for sorting and for sort keys: the value decides first, and
 * the traits only when the values tie. CompareUnits takes a direct path when both units are
 * in-memory ones and otherwise goes through BinaryValueOperation; the two paths share the value
 * rules, the walkers and the trait comparison, and must give the same answer. Arrays, composites
 * and trait values lead back to CompareUnits, so nested units are ordered by value and traits as
 * well. Results are meant to be exactly -1, 0 or 1.
 */
#include "por/ops/UnitOrdering.h"

#include "por/InMemoryUnits.h"
#include "por/TraitPaths.h"
#include "por/ops/BinaryValueOperation.h"
#include "por/ops/PairWalkers.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cmath>

namespace Por
{
    namespace Util
    {
        namespace
        {
            // Needs only operator<. Two values where neither is less count as equal, which is why
            // doubles go through CompareDoubles: a NaN would otherwise tie with every number.
            template <class T>
            int ThreeWay(const T& left, const T& right)
            {
                return left < right ? -1 : (right < left ? 1 : 0);
            }

            // A total order: NaN equals NaN and comes after every number;
            // 0.0 and -0.0 are equal.
            int CompareDoubles(double left, double right)
            {
                const bool leftNan = std::isnan(left);
                const bool rightNan = std::isnan(right);
                // With one NaN the side holding it is the greater: NaN against 3.0 gives 1, and
                // 3.0 against NaN gives -1.
                if (leftNan || rightNan)
                    return leftNan == rightNan ? 0 : (leftNan ? 1 : -1);
                return ThreeWay(left, right);
            }

            // Lexicographic: the first differing element decides, and length counts only when one
            // sequence starts with the other. {2} against {1, 9} gives 1; {1, 2} against {1, 2, 0}
            // has no difference in the first two elements, so the sizes 2 and 3 give -1.
            template <class Sequence>
            int CompareSequences(const Sequence& left, const Sequence& right)
            {
                const std::size_t common = std::min(left.size(), right.size());
                for (std::size_t i = 0; i < common; ++i)
                    if (left[i] != right[i])
                        return ThreeWay(left[i], right[i]);
                return ThreeWay(left.size(), right.size());
            }

            // The same-kind cells of the scalar and complex kinds, over the
            // view interfaces or over the final in-memory holders, whose
            // values are then read without virtual calls.
            template <class T>
            int CompareValueOf(const T& left, const T& right)
            {
                return ThreeWay(left, right);
            }

            // The overloads for particular types must stay above CompareHeld. For a double, the
            // call inside that template finds only what is declared before it, so an overload
            // placed later would be passed over for the general one without any message.
            inline int CompareValueOf(double left, double right) { return CompareDoubles(left, right); }

            inline int CompareValueOf(const ByteVector& left, const ByteVector& right)
            {
                return CompareSequences(left, right);
            }

            // Strings compare by code unit, so case matters and no language rules apply.
            inline int CompareValueOf(const Common::WString& left, const Common::WString& right)
            {
                return CompareSequences(left, right);
            }

            // Only the code counts: two errors with the same code tie, whatever else they hold.
            inline int CompareValueOf(const Common::Error& left, const Common::Error& right)
            {
                return ThreeWay(left.GetCode(), right.GetCode());
            }

            template <class Value>
            int CompareHeld(const Value& left, const Value& right)
            {
                return CompareValueOf(left.GetValue(), right.GetValue());
            }

            class PerformValueCompare
            {
            public:
                PerformValueCompare() : m_result(0) {}

                // Reached only for different kinds, since each same-kind pair has a closer
                // overload. Scalars of two different types land here too, so they order by kind
                // and not by amount. A kind added without its own overload would give -1 in both
                // directions and break the order.
                template <class Left, class Right>
                void operator()(const Left&, const Right&)
                {
                    m_result = Left::kKindIndex > Right::kKindIndex ? 1 : -1;
                }

                void operator()(const View::NilValue&, const View::NilValue&) { m_result = 0; }

                template <class T>
                void operator()(const View::ScalarValue<T>& left, const View::ScalarValue<T>& right)
                {
                    m_result = CompareHeld(left, right);
                }

                template <class T>
                void operator()(const View::ComplexValue<T>& left, const View::ComplexValue<T>& right)
                {
                    m_result = CompareHeld(left, right);
                }

                void operator()(const View::ArrayValue& left, const View::ArrayValue& right)
                {
                    m_result = CompareArrays(left, right);
                }

                void operator()(const View::CompositeValue& left, const View::CompositeValue& right)
                {
                    m_result = CompareComposites(left, right);
                }

                int GetResult() const { return m_result; }

            private:
                int m_result;
            };

            // Stops at the first pair of elements that differ. Both array comparisons test the
            // sizes before the walk, so a shorter array comes first whatever it holds, and the
            // one-sided calls matter only if a walk finds one side longer after all.
            class ArrayComparisonWalker final : public ArrayElementsWalker
            {
            public:
                ArrayComparisonWalker() : m_result(0) {}

                bool Both(const View::Unit& left, const View::Unit& right) override
                {
                    m_result = CompareUnits(left, right);
                    return m_result != 0;
                }

                bool LeftOnly(const View::Unit&) override
                {
                    m_result = 1;
                    return true;
                }

                bool RightOnly(const View::Unit&) override
                {
                    m_result = -1;
                    return true;
                }

                int GetResult() const { return m_result; }

            private:
                int m_result;
            };

            // Orders composites by their sorted name lists first (a proper
            // prefix first), then by the first property, in name order, whose
            // units differ. The lists differ first at the smallest name only
            // one side has, so the walk needs only that name of each side and
            // what the other side holds beyond it.
            class CompositeComparisonWalker final : public CompositePropertyWalker
            {
            public:
                // The walker keeps pointers to property names, not copies, so GetResult must be
                // read while both composites are still alive.
                CompositeComparisonWalker()
                    : m_result(0),
                      m_leftOnly(nullptr),
                      m_rightOnly(nullptr),
                      m_lastShared(nullptr),
                      m_sharedAfterLeftOnly(false)
                {
                }

                bool Both(const View::Property& left, const View::Property& right) override
                {
                    // Once the left side has a name of its own, the values can no longer decide.
                    // All that still matters is whether the right side has a name beyond that one,
                    // and a shared name met later shows it.
                    if (m_leftOnly)
                    {
                        m_sharedAfterLeftOnly = true;
                        return false;
                    }
                    m_lastShared = &NameOfProperty(left);
                    // The first differing value is kept but does not end the walk, because a name
                    // found later on one side only outweighs it. With {A: 2} against {A: 1, B: 0}
                    // this sets 1, yet the right-only B makes the final result -1.
                    if (m_result == 0)
                        m_result = CompareUnits(UnitOfProperty(left), UnitOfProperty(right));
                    return false;
                }

                bool LeftOnly(const View::Property& left) override
                {
                    // Names arrive in order, so the first one is the smallest; later ones must not
                    // replace it.
                    if (!m_leftOnly)
                        m_leftOnly = &left.GetName();
                    return false;
                }

                bool RightOnly(const View::Property& right) override
                {
                    // The first right-only name is the smallest as well, and nothing after it can
                    // change the result, so the walk ends. GetResult allows for a shared name
                    // greater than this one, so the shared names have to be reported before the
                    // right-only ones.
                    m_rightOnly = &right.GetName();
                    return true;
                }

                int GetResult() const
                {
                    // Each side has a name the other lacks, and the smaller of the two marks the
                    // first difference. For {A, B} against {A, C}, B is less than C and the result
                    // is -1.
                    if (m_leftOnly && m_rightOnly)
                        return CompareNames(*m_leftOnly, *m_rightOnly);
                    // The right names are a subset of the left ones. {A, B, C} against {A, C}
                    // meets B against C at the second place, giving -1; {A, B} against {A} has
                    // nothing after B on the right, so the left list is the longer one and gives
                    // 1.
                    if (m_leftOnly)
                        return m_sharedAfterLeftOnly ? -1 : 1;
                    // The mirror case. {A, C} against {A, B, C} has C as the last shared name,
                    // greater than B, giving 1; {A} against {A, B} makes the left list a proper
                    // prefix, giving -1.
                    if (m_rightOnly)
                        return m_lastShared && CompareNames(*m_lastShared, *m_rightOnly) > 0 ? 1 : -1;
                    return m_result;
                }

            private:
                int m_result;
                const PropertyName* m_leftOnly;
                const PropertyName* m_rightOnly;
                const PropertyName* m_lastShared;
                bool m_sharedAfterLeftOnly;
            };

            // Up to eight pointers fit in the object itself, so short trait lists are collected
            // without a heap allocation.
            typedef boost::container::small_vector<const View::Trait*, 8> TraitList;

            class TraitCollector : public ItemProcessor<const View::Trait>
            {
            public:
                explicit TraitCollector(TraitList& traits) : m_traits(traits) {}

                // Keeps the address of the trait, not a copy, and it is used after the enumeration
                // has ended. The trait set must therefore outlive the list.
                bool Process(const View::Trait& trait) override
                {
                    m_traits.push_back(&trait);
                    return false;
                }

            private:
                TraitList& m_traits;
            };

            // Compares the left trait list, in set order, with the right one
            // element by element: name, then value.
            class TraitListComparer : public ItemProcessor<const View::Trait>
            {
            public:
                explicit TraitListComparer(const TraitList& right) : m_right(right), m_position(0), m_result(0) {}

                bool Process(const View::Trait& left) override
                {
                    // The left list still has a trait when the right one is used up, with every
                    // earlier pair equal, so the right list is a proper prefix and orders first.
                    if (m_position == m_right.size())
                    {
                        m_result = 1;
                        return true;
                    }
                    const View::Trait& right = *m_right[m_position++];
                    m_result = CompareNames(left.GetName(), right.GetName());
                    if (m_result == 0)
                        m_result = CompareUnits(left.GetValue(), right.GetValue());
                    return m_result != 0;
                }

                int GetResult() const
                {
                    if (m_result != 0)
                        return m_result;
                    // No pair differed. Traits left over on the right mean that the left list is
                    // the prefix: {a} against {a, b} ends with position 1 of 2 and gives -1.
                    return m_position < m_right.size() ? -1 : 0;
                }

            private:
                const TraitList& m_right;
                std::size_t m_position;
                int m_result;
            };
        }

        namespace
        {
            // Lexicographic over the two trait lists in set order, a proper
            // prefix first.
            int CompareTraitSets(const View::Traits& left, const View::Traits& right)
            {
                // An empty list orders before any other.
                const TraitsHolder* const leftHolder = AsInMemory<TraitsHolder>(left);
                const TraitsHolder* const rightHolder = AsInMemory<TraitsHolder>(right);
                // Settles the case of an empty side without collecting anything, with the same
                // answer as the comparison below: both empty 0, left empty -1, right empty 1. It
                // applies only when both sets are in-memory holders.
                if (leftHolder && rightHolder && (leftHolder->IsEmpty() || rightHolder->IsEmpty()))
                    return leftHolder->IsEmpty() ? (rightHolder->IsEmpty() ? 0 : -1) : 1;
                // Enumerate hands its items to a callback, so two sets cannot be advanced in step.
                // The right one is collected first, and the left enumeration then runs against
                // that list.
                TraitList rightTraits;
                TraitCollector collector(rightTraits);
                right.Enumerate(collector);
                TraitListComparer comparer(rightTraits);
                left.Enumerate(comparer);
                return comparer.GetResult();
            }

            // Declared ahead because InMemoryUnitComparison calls them, while their walkers come
            // back to it through CompareUnits.
            int CompareInMemoryArrays(const ArrayValueHolder& left, const ArrayValueHolder& right);
            int CompareInMemoryComposites(const CompositeValueHolder& left, const CompositeValueHolder& right);

            // Two in-memory units of one kind: the value's cell and then the
            // traits, reached through the units' own types without visits.
            class InMemoryUnitComparison
            {
            public:
                InMemoryUnitComparison() : m_result(0) {}

                // One template type for both sides: this works only for two units of the same
                // kind, which CompareUnits checks before it applies the comparison.
                template <class Unit>
                void operator()(const Unit& left, const Unit& right)
                {
                    m_result = CompareHeldValues(left.GetHolder(), right.GetHolder());
                    if (m_result == 0)
                        m_result = CompareTraitSets(left.GetTraitsHolder(), right.GetTraitsHolder());
                }

                int GetResult() const { return m_result; }

            private:
                static int CompareHeldValues(const NilValueHolder&, const NilValueHolder&) { return 0; }

                // Uses the same CompareHeld as the visiting path, so a change to a value rule
                // reaches both.
                template <class T>
                static int CompareHeldValues(const ScalarValueHolder<T>& left, const ScalarValueHolder<T>& right)
                {
                    return CompareHeld(left, right);
                }

                template <class T>
                static int CompareHeldValues(const ComplexValueHolder<T>& left, const ComplexValueHolder<T>& right)
                {
                    return CompareHeld(left, right);
                }

                static int CompareHeldValues(const ArrayValueHolder& left, const ArrayValueHolder& right)
                {
                    return CompareInMemoryArrays(left, right);
                }

                static int CompareHeldValues(const CompositeValueHolder& left, const CompositeValueHolder& right)
                {
                    return CompareInMemoryComposites(left, right);
                }

                int m_result;
            };

            int CompareInMemoryArrays(const ArrayValueHolder& left, const ArrayValueHolder& right)
            {
                const std::size_t leftSize = left.GetElements().size();
                const std::size_t rightSize = right.GetElements().size();
                // The same size rule as in CompareArrays, and the two must stay alike: otherwise
                // the order of two arrays would depend on how their units are stored.
                if (leftSize != rightSize)
                    return leftSize < rightSize ? -1 : 1;
                ArrayComparisonWalker walker;
                Detail::WalkInMemoryArrays(left, right, walker);
                return walker.GetResult();
            }

            int CompareInMemoryComposites(const CompositeValueHolder& left, const CompositeValueHolder& right)
            {
                CompositeComparisonWalker walker;
                Detail::WalkInMemoryComposites(left, right, walker);
                return walker.GetResult();
            }
        }

        int CompareUnits(const View::Unit& left, const View::Unit& right)
        {
            // A shortcut that saves walking a whole tree against itself; it is sound because NaN
            // ties with NaN here.
            if (&left == &right)
                return 0;
            // Two in-memory units: values of different kinds order by kind
            // index, as the different-kind cell does.
            const std::uint32_t leftKind = InMemoryKindOf(left);
            if (leftKind != Kind::None)
            {
                // Units of the same dynamic type have the same kind, so the second lookup is
                // skipped. Should one type have two type_info addresses, the lookup runs and finds
                // the same kind.
                const std::uint32_t rightKind = &typeid(left) == &typeid(right) ? leftKind : InMemoryKindOf(right);
                // Different kinds are settled here, and the traits have no say. If only the right
                // unit is not an in-memory one, neither test holds and the general path below
                // takes over.
                if (rightKind != leftKind && rightKind != Kind::None)
                    return leftKind > rightKind ? 1 : -1;
                if (rightKind == leftKind)
                {
                    InMemoryUnitComparison comparison;
                    ApplyToInMemoryPair(leftKind, left, right, comparison);
                    return comparison.GetResult();
                }
            }
            // The general path for pairs with at least one unit that is not in-memory. Traits are
            // read only on a tie: 1 with a trait still comes before 2 without one.
            const int byValue = CompareValues(left, right);
            return byValue != 0 ? byValue : CompareTraits(left, right);
        }

        // Leaves out the traits of these two units, but not those of units nested in them, which
        // go through CompareUnits.
        int CompareValues(const View::Unit& left, const View::Unit& right)
        {
            PerformValueCompare operation;
            BinaryValueOperation::Apply(operation, left, right);
            return operation.GetResult();
        }

        int CompareTraits(const View::Unit& left, const View::Unit& right)
        {
            return CompareTraitSets(left.GetTraits(), right.GetTraits());
        }

        int CompareArrays(const View::ArrayValue& left, const View::ArrayValue& right)
        {
            const std::uint32_t leftSize = left.GetSize();
            const std::uint32_t rightSize = right.GetSize();
            // A difference in size settles the order before any element is visited: an array of
            // one element precedes an array of two.
            if (leftSize != rightSize)
                return leftSize < rightSize ? -1 : 1;
            ArrayComparisonWalker walker;
            Detail::WalkArrays(left, right, walker);
            return walker.GetResult();
        }

        int CompareComposites(const View::CompositeValue& left, const View::CompositeValue& right)
        {
            CompositeComparisonWalker walker;
            Detail::WalkComposites(left, right, walker);
            return walker.GetResult();
        }

        // Tests for exactly -1, so a comparison that returned some other negative number would
        // make the lesser unit look not less.
        bool UnitLess(const View::Unit& left, const View::Unit& right) { return CompareUnits(left, right) == -1; }

        // A null orders before any unit, and two nulls tie.
        int CompareOptionalUnits(const View::Unit* left, const View::Unit* right)
        {
            if (!left || !right)
                return left ? 1 : (right ? -1 : 0);
            return CompareUnits(*left, *right);
        }

        // Only the path is taken from the key; the direction comes from the parameter. Descending
        // negates the whole result, including that for a null, so a unit for which the path gives
        // null comes first in ascending order and last in descending order.
        int CompareBySortKey(const View::Unit& left, const View::Unit& right, const SortKey& key, bool descending)
        {
            const int result =
                CompareOptionalUnits(FindUnitByTraitPath(key.path, left), FindUnitByTraitPath(key.path, right));
            return descending ? -result : result;
        }

        int CompareBySortKeys(const View::Unit& left, const View::Unit& right, const SortKeys& keys)
        {
            // The first key that tells the units apart decides, and later keys are not evaluated.
            // With an ascending key that ties and a descending one finding 1 and 2, the second
            // comparison gives -1, is negated to 1, and puts the left unit after the right.
            for (const SortKey& key : keys)
                if (const int result = CompareBySortKey(left, right, key, key.descending))
                    return result;
            // Reached when all keys tie or there are none. The units may still differ elsewhere,
            // so 0 here does not mean that they are equal.
            return 0;
        }

        SortKey::SortKey(const Common::WString& path_, bool descending_, std::uint32_t kind_)
            : path(path_), descending(descending_), kind(kind_)
        {
        }
    }
}
