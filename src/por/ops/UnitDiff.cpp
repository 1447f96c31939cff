#include "por/ops/UnitDiff.h"

#include "por/TypedAccess.h"
#include "por/UnitCopy.h"
#include "por/UnitUtilities.h"
#include "por/ops/BinaryValueOperation.h"
#include "por/ops/DiffFormat.h"
#include "por/ops/PairWalkers.h"
#include "por/ops/UnitEquality.h"

namespace Por
{
    namespace Util
    {
        namespace
        {
            typedef std::auto_ptr<Construction::Unit> UnitPtr;

            // Cells of different kinds and diagonal cells whose values differ
            // replace the value; the right unit's own traits stay out of it.
            class DiffValueOperation
            {
            public:
                DiffValueOperation(Construction::UnitFactory& factory, const View::Unit& right)
                    : m_factory(factory), m_right(right)
                {
                }

                template <class Left, class Right>
                void operator()(const Left&, const Right&)
                {
                    Replace();
                }

                void operator()(const View::NilValue&, const View::NilValue&) {}

                template <class T>
                void operator()(const View::ScalarValue<T>& left, const View::ScalarValue<T>& right)
                {
                    if (!(left.GetValue() == right.GetValue()))
                        Replace();
                }

                template <class T>
                void operator()(const View::ComplexValue<T>& left, const View::ComplexValue<T>& right)
                {
                    if (!(left.GetValue() == right.GetValue()))
                        Replace();
                }

                void operator()(
                    const View::ComplexValue<Common::Error>& left, const View::ComplexValue<Common::Error>& right)
                {
                    if (left.GetValue().GetCode() != right.GetValue().GetCode())
                        Replace();
                }

                void operator()(const View::ArrayValue& left, const View::ArrayValue& right)
                {
                    m_result = DiffArrays(left, right, m_factory);
                }

                void operator()(const View::CompositeValue& left, const View::CompositeValue& right)
                {
                    m_result = DiffComposites(left, right, m_factory);
                }

                UnitPtr m_result;

            private:
                void Replace() { m_result = CopyUnitValue(m_right, m_factory); }

                Construction::UnitFactory& m_factory;
                const View::Unit& m_right;
            };

            // A trait-change entry: a "FullDiff" composite holding the previous
            // and the new value, one side being a nil marker unit.
            UnitPtr MakeTraitChangeEntry(UnitPtr previous, UnitPtr next, Construction::UnitFactory& factory)
            {
                UnitPtr entry(factory.CreateComposite());
                AddNilTrait(*entry, DiffNames::kFullDiff, factory);
                AddProperty(*entry, DiffNames::kPreviousValue, previous, factory);
                AddProperty(*entry, DiffNames::kNewValue, next, factory);
                return entry;
            }

            UnitPtr MakeMarkerUnit(const PropertyName& marker, Construction::UnitFactory& factory)
            {
                UnitPtr unit(factory.CreateNil());
                AddNilTrait(*unit, marker, factory);
                return unit;
            }

            class DiffTraitsWalker : public UnitTraitsWalker
            {
            public:
                DiffTraitsWalker(Construction::UnitFactory& factory, UnitPtr valueDiff)
                    : m_factory(factory), m_valueDiff(valueDiff), m_resultUnit(nullptr)
                {
                }

                bool Both(const View::Trait&, const View::Trait&) override { return false; }

                bool LeftOnly(const View::Trait& trait) override
                {
                    UnitPtr entry(MakeTraitChangeEntry(CopyUnit(trait.GetValue(), m_factory),
                        MakeMarkerUnit(DiffNames::kRemoved, m_factory), m_factory));
                    AddTrait(*GetResult(), trait.GetName(), entry, m_factory);
                    return false;
                }

                bool RightOnly(const View::Trait& trait) override
                {
                    UnitPtr entry(MakeTraitChangeEntry(MakeMarkerUnit(DiffNames::kAdded, m_factory),
                        CopyUnit(trait.GetValue(), m_factory), m_factory));
                    AddTrait(*GetResult(), trait.GetName(), entry, m_factory);
                    return false;
                }

                Construction::Unit* GetResult()
                {
                    if (m_resultUnit)
                        return m_resultUnit;
                    if (m_valueDiff.get())
                    {
                        m_result = m_valueDiff;
                    }
                    else
                    {
                        m_result = m_factory.CreateComposite();
                        AddNilTrait(*m_result, DiffNames::kTraitsOnlyDiff, m_factory);
                    }
                    m_resultUnit = m_result.get();
                    return m_resultUnit;
                }

                // The value diff when no trait differed.
                UnitPtr Release() { return m_resultUnit ? m_result : m_valueDiff; }

            private:
                Construction::UnitFactory& m_factory;
                UnitPtr m_valueDiff;
                UnitPtr m_result;
                Construction::Unit* m_resultUnit;
            };

            class CompositeDiffWalker : public CompositePropertyWalker
            {
            public:
                explicit CompositeDiffWalker(Construction::UnitFactory& factory)
                    : m_factory(factory), m_composite(nullptr)
                {
                }

                bool Both(const View::Property& left, const View::Property& right) override
                {
                    UnitPtr nested(Diff(left.GetUnit(), right.GetUnit(), m_factory));
                    if (nested.get())
                        AddProperty(GetComposite(), left.GetName(), nested, m_factory);
                    return false;
                }

                bool LeftOnly(const View::Property& left) override
                {
                    UnitPtr removed(MakeMarkerUnit(DiffNames::kRemoved, m_factory));
                    AddProperty(GetComposite(), left.GetName(), removed, m_factory);
                    return false;
                }

                bool RightOnly(const View::Property& right) override
                {
                    UnitPtr added(CopyUnit(right.GetUnit(), m_factory));
                    AddNilTrait(*added, DiffNames::kAdded, m_factory);
                    AddProperty(GetComposite(), right.GetName(), added, m_factory);
                    return false;
                }

                UnitPtr Release() { return m_result; }

            private:
                // The result is made at the first difference only.
                Construction::CompositeValue& GetComposite()
                {
                    if (!m_composite)
                    {
                        UnitPtr result(m_factory.CreateComposite());
                        Detail::UnitValueCastVisitor<Construction::CompositeValue, Construction::NullVisitor> cast;
                        result->Accept(cast);
                        if (!cast.GetResult())
                            ThrowValueTypeMismatch();
                        m_result = result;
                        m_composite = cast.GetResult();
                    }
                    return *m_composite;
                }

                Construction::UnitFactory& m_factory;
                UnitPtr m_result;
                Construction::CompositeValue* m_composite;
            };
        }

        std::auto_ptr<Construction::Unit> Diff(
            const View::Unit& left, const View::Unit& right, Construction::UnitFactory& factory)
        {
            // A unit equals itself, NaN values inside it included.
            if (&left == &right)
                return UnitPtr();
            return DiffTraits(left, right, factory, DiffValues(left, right, factory));
        }

        std::auto_ptr<Construction::Unit> MakePackedDiff(
            const View::Unit& left, const View::Unit& right, Construction::UnitFactory& factory)
        {
            UnitPtr diff(Diff(left, right, factory));
            if (!diff.get())
                diff = MakeEmptyDiff(factory);
            AddNilTrait(*diff, DiffNames::kPackedDiff, factory);
            return diff;
        }

        std::auto_ptr<Construction::Unit> MakeEmptyDiff(Construction::UnitFactory& factory)
        {
            return MakeMarkerUnit(DiffNames::kEmptyDiff, factory);
        }

        bool IsEmptyDiff(const View::Unit& unit) { return HasTrait(unit, DiffNames::kEmptyDiff); }

        std::auto_ptr<Construction::Unit> DiffValues(
            const View::Unit& left, const View::Unit& right, Construction::UnitFactory& factory)
        {
            DiffValueOperation operation(factory, right);
            BinaryValueOperation::Apply(operation, left, right);
            return operation.m_result;
        }

        std::auto_ptr<Construction::Unit> DiffTraits(const View::Unit& left, const View::Unit& right,
            Construction::UnitFactory& factory, std::auto_ptr<Construction::Unit> valueDiff)
        {
            // A full copy gives the right traits whole; nothing is paired.
            if (valueDiff.get() && HasTrait(*valueDiff, DiffNames::kFullElementCopy))
            {
                CopyTraits(right, *valueDiff, factory);
                AddNilTrait(*valueDiff, DiffNames::kFixedTraitedFullCopy, factory);
                return valueDiff;
            }
            DiffTraitsWalker walker(factory, valueDiff);
            WalkTraitPairs(left, right, walker);
            return walker.Release();
        }

        std::auto_ptr<Construction::Unit> DiffArrays(
            const View::ArrayValue& left, const View::ArrayValue& right, Construction::UnitFactory& factory)
        {
            if (left.GetSize() == right.GetSize() && ArraysEqual(left, right))
                return UnitPtr();
            UnitPtr copy(CopyArrayValue(right, factory));
            AddNilTrait(*copy, DiffNames::kFullElementCopy, factory);
            return copy;
        }

        std::auto_ptr<Construction::Unit> DiffComposites(
            const View::CompositeValue& left, const View::CompositeValue& right, Construction::UnitFactory& factory)
        {
            CompositeDiffWalker walker(factory);
            WalkCompositePairs(left, right, walker);
            return walker.Release();
        }
    }
}
