#include "por/ops/UnitEquality.h"

#include "por/InMemoryUnits.h"
#include "por/ops/BinaryValueOperation.h"
#include "por/ops/PairWalkers.h"

namespace Por
{
    namespace Util
    {
        namespace
        {
            // The same-kind cells, over the view interfaces or over the final
            // in-memory holders, whose values are then read without virtual calls.
            template <class Value>
            bool SameValues(const Value& left, const Value& right)
            {
                return left.GetValue() == right.GetValue();
            }

            // Errors are equal by code alone; an empty error counts as 0.
            template <class Value>
            bool SameErrors(const Value& left, const Value& right)
            {
                return left.GetValue().GetCode() == right.GetValue().GetCode();
            }

            class ValueComparator
            {
            public:
                ValueComparator() : m_result(false) {}

                template <class Left, class Right>
                void operator()(const Left&, const Right&)
                {
                    m_result = false;
                }

                void operator()(const View::NilValue&, const View::NilValue&) { m_result = true; }

                template <class T>
                void operator()(const View::ScalarValue<T>& left, const View::ScalarValue<T>& right)
                {
                    m_result = SameValues(left, right);
                }

                template <class T>
                void operator()(const View::ComplexValue<T>& left, const View::ComplexValue<T>& right)
                {
                    m_result = SameValues(left, right);
                }

                void operator()(
                    const View::ComplexValue<Common::Error>& left, const View::ComplexValue<Common::Error>& right)
                {
                    m_result = SameErrors(left, right);
                }

                void operator()(const View::ArrayValue& left, const View::ArrayValue& right)
                {
                    m_result = ArraysEqual(left, right);
                }

                void operator()(const View::CompositeValue& left, const View::CompositeValue& right)
                {
                    m_result = CompositesEqual(left, right);
                }

                bool GetResult() const { return m_result; }

            private:
                bool m_result;
            };

            class TargetTraitsProcessor : public ItemProcessor<const View::Trait>
            {
            public:
                explicit TargetTraitsProcessor(const View::Unit& wanted) : m_wanted(wanted), m_found(false) {}

                bool Process(const View::Trait& candidate) override
                {
                    m_found = UnitsEqual(m_wanted, candidate.GetValue());
                    return m_found;
                }

                bool GetFound() const { return m_found; }

            private:
                const View::Unit& m_wanted;
                bool m_found;
            };

            class SourceTraitsIncludeProcessor : public ItemProcessor<const View::Trait>
            {
            public:
                explicit SourceTraitsIncludeProcessor(const View::Traits& target) : m_target(target), m_result(true) {}

                bool Process(const View::Trait& trait) override
                {
                    TargetTraitsProcessor finder(trait.GetValue());
                    m_target.Find(trait.GetName(), finder);
                    m_result = finder.GetFound();
                    return !m_result;
                }

                bool GetResult() const { return m_result; }

            private:
                const View::Traits& m_target;
                bool m_result;
            };

            bool TraitSetIncluded(const View::Traits& left, const View::Traits& right)
            {
                SourceTraitsIncludeProcessor processor(right);
                left.Enumerate(processor);
                return processor.GetResult();
            }

            // Kept out of line, so that the common case of no traits stays small.
            [[gnu::noinline]] bool TraitSetsIncludeEachOther(const View::Traits& left, const View::Traits& right)
            {
                return TraitSetIncluded(left, right) && TraitSetIncluded(right, left);
            }

            inline bool TraitSetsEqual(const View::Traits& left, const View::Traits& right)
            {
                // Most units carry no traits; two in-memory sets of which one
                // is empty are equal exactly when both are.
                const TraitsHolder* const leftHolder = AsInMemory<TraitsHolder>(left);
                const TraitsHolder* const rightHolder = AsInMemory<TraitsHolder>(right);
                if (leftHolder && rightHolder && (leftHolder->IsEmpty() || rightHolder->IsEmpty()))
                    return leftHolder->IsEmpty() && rightHolder->IsEmpty();
                return TraitSetsIncludeEachOther(left, right);
            }

            inline bool EqualValues(const View::Unit& left, const View::Unit& right)
            {
                ValueComparator comparator;
                BinaryValueOperation::Apply(comparator, left, right);
                return comparator.GetResult();
            }

            bool InMemoryArraysEqual(const ArrayValueHolder& left, const ArrayValueHolder& right);
            bool InMemoryCompositesEqual(const CompositeValueHolder& left, const CompositeValueHolder& right);

            // Two in-memory units of one kind: the traits and the value's cell
            // reached through the units' own types, without visits.
            class InMemoryUnitComparator
            {
            public:
                InMemoryUnitComparator() : m_result(false) {}

                template <class Unit>
                void operator()(const Unit& left, const Unit& right)
                {
                    const TraitsHolder& leftTraits = left.GetTraitsHolder();
                    const TraitsHolder& rightTraits = right.GetTraitsHolder();
                    if (leftTraits.IsEmpty() || rightTraits.IsEmpty())
                    {
                        if (leftTraits.IsEmpty() != rightTraits.IsEmpty())
                            return;
                    }
                    else if (!TraitSetsIncludeEachOther(leftTraits, rightTraits))
                    {
                        return;
                    }
                    m_result = HeldValuesEqual(left.GetHolder(), right.GetHolder());
                }

                bool GetResult() const { return m_result; }

            private:
                static bool HeldValuesEqual(const NilValueHolder&, const NilValueHolder&) { return true; }

                template <class T>
                static bool HeldValuesEqual(const ScalarValueHolder<T>& left, const ScalarValueHolder<T>& right)
                {
                    return SameValues(left, right);
                }

                template <class T>
                static bool HeldValuesEqual(const ComplexValueHolder<T>& left, const ComplexValueHolder<T>& right)
                {
                    return SameValues(left, right);
                }

                static bool HeldValuesEqual(
                    const ComplexValueHolder<Common::Error>& left, const ComplexValueHolder<Common::Error>& right)
                {
                    return SameErrors(left, right);
                }

                static bool HeldValuesEqual(const ArrayValueHolder& left, const ArrayValueHolder& right)
                {
                    return InMemoryArraysEqual(left, right);
                }

                static bool HeldValuesEqual(const CompositeValueHolder& left, const CompositeValueHolder& right)
                {
                    return InMemoryCompositesEqual(left, right);
                }

                bool m_result;
            };

            // The whole comparison inline where the in-memory walks call it
            // for each pair of items.
            inline bool EqualUnits(const View::Unit& left, const View::Unit& right)
            {
                if (&left == &right)
                    return true;
                const std::uint32_t kind = InMemoryKindOf(left);
                if (kind != Kind::None && &typeid(left) == &typeid(right))
                {
                    InMemoryUnitComparator comparator;
                    ApplyToInMemoryPair(kind, left, right, comparator);
                    return comparator.GetResult();
                }
                return TraitSetsEqual(left.GetTraits(), right.GetTraits()) && EqualValues(left, right);
            }

            // Counts the pairs it saw: an array whose element access delivers
            // no element ends the walk early and must not count as equal.
            class ArrayEqualityChecker final : public ArrayElementsWalker
            {
            public:
                ArrayEqualityChecker() : m_result(true), m_pairs(0) {}

                bool Both(const View::Unit& left, const View::Unit& right) override
                {
                    ++m_pairs;
                    m_result = EqualUnits(left, right);
                    return !m_result;
                }

                bool LeftOnly(const View::Unit&) override { return Differ(); }
                bool RightOnly(const View::Unit&) override { return Differ(); }

                bool GetResult(std::uint32_t leftSize, std::uint32_t rightSize) const
                {
                    return m_result && leftSize == rightSize && m_pairs == leftSize;
                }

            private:
                bool Differ()
                {
                    m_result = false;
                    return true;
                }

                bool m_result;
                std::uint32_t m_pairs;
            };

            class CompositeEqualityChecker final : public CompositePropertyWalker
            {
            public:
                CompositeEqualityChecker() : m_result(true) {}

                bool Both(const View::Property& left, const View::Property& right) override
                {
                    m_result = EqualUnits(UnitOfProperty(left), UnitOfProperty(right));
                    return !m_result;
                }

                bool LeftOnly(const View::Property&) override { return Differ(); }
                bool RightOnly(const View::Property&) override { return Differ(); }

                bool GetResult() const { return m_result; }

            private:
                bool Differ()
                {
                    m_result = false;
                    return true;
                }

                bool m_result;
            };

            bool InMemoryArraysEqual(const ArrayValueHolder& left, const ArrayValueHolder& right)
            {
                ArrayEqualityChecker checker;
                Detail::WalkInMemoryArrays(left, right, checker);
                return checker.GetResult(static_cast<std::uint32_t>(left.GetElements().size()),
                    static_cast<std::uint32_t>(right.GetElements().size()));
            }

            bool InMemoryCompositesEqual(const CompositeValueHolder& left, const CompositeValueHolder& right)
            {
                CompositeEqualityChecker checker;
                Detail::WalkInMemoryComposites(left, right, checker);
                return checker.GetResult();
            }
        }

        bool UnitsEqual(const View::Unit& left, const View::Unit& right) { return EqualUnits(left, right); }

        bool ValuesEqual(const View::Unit& left, const View::Unit& right) { return EqualValues(left, right); }

        bool TraitsIncluded(const View::Unit& left, const View::Unit& right)
        {
            return TraitSetIncluded(left.GetTraits(), right.GetTraits());
        }

        bool TraitsEqual(const View::Unit& left, const View::Unit& right)
        {
            return TraitSetsEqual(left.GetTraits(), right.GetTraits());
        }

        bool ArraysEqual(const View::ArrayValue& left, const View::ArrayValue& right)
        {
            ArrayEqualityChecker checker;
            Detail::WalkArrays(left, right, checker);
            return checker.GetResult(left.GetSize(), right.GetSize());
        }

        bool CompositesEqual(const View::CompositeValue& left, const View::CompositeValue& right)
        {
            CompositeEqualityChecker checker;
            Detail::WalkComposites(left, right, checker);
            return checker.GetResult();
        }
    }
}
