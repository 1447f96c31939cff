#include "por/UnitCopy.h"

#include "por/InMemoryUnitFactory.h"
#include "por/InMemoryUnits.h"
#include "por/ModuleError.h"
#include "por/TypeMismatchVisitors.h"
#include "por/UnitNesting.h"
#include "por/UnitVisitors.h"
#include "por/ValueTypeIndex.h"

namespace Por
{
    namespace Util
    {
        namespace
        {
            // `depth` is the nesting of the unit being copied below the root.
            std::auto_ptr<Construction::Unit> CopyAt(
                const View::Unit& unit, Construction::UnitFactory& factory, std::uint32_t depth, bool withTraits);
            std::auto_ptr<Construction::Unit> CopyArrayAt(
                const View::ArrayValue& value, Construction::UnitFactory& factory, std::uint32_t depth);
            std::auto_ptr<Construction::Unit> CopyCompositeAt(
                const View::CompositeValue& value, Construction::UnitFactory& factory, std::uint32_t depth);

            class UnitValueCopier
            {
            public:
                UnitValueCopier(Construction::UnitFactory& factory, std::uint32_t depth)
                    : m_factory(factory), m_depth(depth)
                {
                }

                void operator()(const View::NilValue& value) { m_result = CopyNilValue(value, m_factory); }

                template <class T>
                void operator()(const View::ScalarValue<T>& value)
                {
                    m_result = m_factory.CreateValue(value.GetValue());
                }

                template <class T>
                void operator()(const View::ComplexValue<T>& value)
                {
                    m_result = m_factory.CreateValue(value.GetValue());
                }

                void operator()(const View::ArrayValue& value) { m_result = CopyArrayAt(value, m_factory, m_depth); }
                void operator()(const View::CompositeValue& value)
                {
                    m_result = CopyCompositeAt(value, m_factory, m_depth);
                }

                std::auto_ptr<Construction::Unit> m_result;

            private:
                Construction::UnitFactory& m_factory;
                std::uint32_t m_depth;
            };

            class TraitsFitter : public ItemProcessor<const View::Trait>
            {
            public:
                TraitsFitter(Construction::UnitFactory& factory, Construction::Traits& target, std::uint32_t depth)
                    : m_factory(factory), m_target(target), m_depth(depth)
                {
                }

                bool Process(const View::Trait& trait) override
                {
                    m_target.Add(
                        m_factory.CreateTrait(trait.GetName(), CopyAt(trait.GetValue(), m_factory, m_depth + 1, true)));
                    return false;
                }

            private:
                Construction::UnitFactory& m_factory;
                Construction::Traits& m_target;
                std::uint32_t m_depth;
            };

            class ArrayValueFitter : public ItemProcessor<const View::Unit>
            {
            public:
                ArrayValueFitter(
                    Construction::UnitFactory& factory, Construction::ArrayValue& target, std::uint32_t depth)
                    : m_factory(factory), m_target(target), m_depth(depth)
                {
                }

                bool Process(const View::Unit& element) override
                {
                    m_target.PushBack(CopyAt(element, m_factory, m_depth + 1, true));
                    return false;
                }

            private:
                Construction::UnitFactory& m_factory;
                Construction::ArrayValue& m_target;
                std::uint32_t m_depth;
            };

            class CompositeValueFitter : public ItemProcessor<const View::Property>
            {
            public:
                CompositeValueFitter(
                    Construction::UnitFactory& factory, Construction::CompositeValue& target, std::uint32_t depth)
                    : m_factory(factory), m_target(target), m_depth(depth)
                {
                }

                bool Process(const View::Property& property) override
                {
                    m_target.Add(m_factory.CreateProperty(
                        property.GetName(), CopyAt(property.GetUnit(), m_factory, m_depth + 1, true)));
                    return false;
                }

            private:
                Construction::UnitFactory& m_factory;
                Construction::CompositeValue& m_target;
                std::uint32_t m_depth;
            };

            // Room for the source's items, where both sizes are known.
            void Reserve(const View::ArrayValue& source, Construction::ArrayValue& target)
            {
                if (ArrayValueHolder* const holder = AsInMemory<ArrayValueHolder>(target))
                    holder->Reserve(source.GetSize());
            }

            void Reserve(const View::CompositeValue& source, Construction::CompositeValue& target)
            {
                const CompositeValueHolder* const sourceHolder = AsInMemory<CompositeValueHolder>(source);
                CompositeValueHolder* const targetHolder = AsInMemory<CompositeValueHolder>(target);
                if (sourceHolder && targetHolder)
                    targetHolder->Reserve(sourceHolder->GetProperties().size());
            }

            // Fills the new array or composite with copies of the source's items.
            template <class Visitor, class Source, class Target, class Fitter>
            class ValueAccessor : public Visitor
            {
            public:
                using Visitor::Visit;

                ValueAccessor(Construction::UnitFactory& factory, const Source& source, std::uint32_t depth)
                    : m_factory(factory), m_source(source), m_depth(depth)
                {
                }

                void Visit(Target& target) override
                {
                    Reserve(m_source, target);
                    Fitter fitter(m_factory, target, m_depth);
                    m_source.Enumerate(fitter);
                }

            private:
                Construction::UnitFactory& m_factory;
                const Source& m_source;
                std::uint32_t m_depth;
            };

            typedef ValueAccessor<Construction::ArrayVisitor, View::ArrayValue, Construction::ArrayValue,
                ArrayValueFitter>
                ArrayValueAccessor;
            typedef ValueAccessor<Construction::CompositeVisitor, View::CompositeValue, Construction::CompositeValue,
                CompositeValueFitter>
                CompositeValueAccessor;

            std::auto_ptr<Construction::Unit> CopyInMemoryAt(const View::Unit& unit, std::uint32_t kind,
                Construction::UnitFactory& factory, std::uint32_t depth, bool withTraits);

            // An in-memory unit copied for the in-memory factory: the new
            // objects are the ones the factory would make, built directly
            // from the source's own types; in-memory items are copied the
            // same way without a new look at the factory.
            class InMemoryCopier
            {
            public:
                InMemoryCopier(Construction::UnitFactory& factory, std::uint32_t depth, bool withTraits)
                    : m_factory(factory), m_depth(depth), m_withTraits(withTraits)
                {
                }

                void operator()(const Object<NilValueHolder>& unit)
                {
                    Finish(unit, std::auto_ptr<Construction::Unit>(new Object<NilValueHolder>));
                }

                template <class T>
                void operator()(const Object<ScalarValueHolder<T>>& unit)
                {
                    Finish(unit,
                        std::auto_ptr<Construction::Unit>(
                            new Object<ScalarValueHolder<T>>(unit.GetHolder().GetValue())));
                }

                template <class T>
                void operator()(const Object<ComplexValueHolder<T>>& unit)
                {
                    Finish(unit,
                        std::auto_ptr<Construction::Unit>(
                            new Object<ComplexValueHolder<T>>(unit.GetHolder().GetValue())));
                }

                void operator()(const Object<ArrayValueHolder>& unit)
                {
                    const ArrayValueHolder::Elements& elements = unit.GetHolder().GetElements();
                    std::auto_ptr<Object<ArrayValueHolder>> copy(new Object<ArrayValueHolder>);
                    ArrayValueHolder& target = copy->GetHolder();
                    target.Reserve(elements.size());
                    for (const Construction::Unit* element : elements)
                        target.PushBack(CopyItem(*element));
                    Finish(unit, std::auto_ptr<Construction::Unit>(copy));
                }

                void operator()(const Object<CompositeValueHolder>& unit)
                {
                    const CompositeValueHolder::Properties& properties = unit.GetHolder().GetProperties();
                    std::auto_ptr<Object<CompositeValueHolder>> copy(new Object<CompositeValueHolder>);
                    CompositeValueHolder& target = copy->GetHolder();
                    target.Reserve(properties.size());
                    for (const Construction::Property* property : properties)
                        target.AppendInOrder(std::auto_ptr<Construction::Property>(
                            new PropertyHolder(property->GetName(), CopyItem(property->GetUnit()))));
                    Finish(unit, std::auto_ptr<Construction::Unit>(copy));
                }

                std::auto_ptr<Construction::Unit> m_result;

            private:
                std::auto_ptr<Construction::Unit> CopyItem(const View::Unit& item)
                {
                    const std::uint32_t kind = InMemoryKindOf(item);
                    if (kind != Kind::None)
                        return CopyInMemoryAt(item, kind, m_factory, m_depth + 1, true);
                    return CopyAt(item, m_factory, m_depth + 1, true);
                }

                template <class Unit>
                void Finish(const Unit& source, std::auto_ptr<Construction::Unit> copy)
                {
                    const TraitsHolder& traits = source.GetTraitsHolder();
                    if (m_withTraits && !traits.IsEmpty())
                    {
                        // Copies of a holder's traits keep its order, so
                        // each one goes at the end.
                        TraitsHolder* const target = AsInMemory<TraitsHolder>(copy->GetTraits());
                        if (target)
                        {
                            target->Reserve(traits.GetTraits().size());
                            for (const View::Trait* trait : traits.GetTraits())
                                target->AppendInOrder(
                                    m_factory.CreateTrait(trait->GetName(), CopyItem(trait->GetValue())));
                        }
                        else
                        {
                            TraitsFitter fitter(m_factory, copy->GetTraits(), m_depth);
                            traits.Enumerate(fitter);
                        }
                    }
                    m_result = copy;
                }

                Construction::UnitFactory& m_factory;
                std::uint32_t m_depth;
                bool m_withTraits;
            };

            std::auto_ptr<Construction::Unit> CopyInMemoryAt(const View::Unit& unit, std::uint32_t kind,
                Construction::UnitFactory& factory, std::uint32_t depth, bool withTraits)
            {
                CheckUnitNesting(depth);
                InMemoryCopier copier(factory, depth, withTraits);
                ApplyToInMemory(kind, unit, copier);
                return copier.m_result;
            }

            std::auto_ptr<Construction::Unit> CopyAt(
                const View::Unit& unit, Construction::UnitFactory& factory, std::uint32_t depth, bool withTraits)
            {
                const std::uint32_t kind = InMemoryKindOf(unit);
                if (kind != Kind::None && AsInMemory<Construction::InMemoryUnitFactory>(factory))
                    return CopyInMemoryAt(unit, kind, factory, depth, withTraits);
                CheckUnitNesting(depth);
                UnitValueCopier copier(factory, depth);
                View::Detail::UnitVisitorAdaptor<UnitValueCopier> adaptor(copier);
                unit.Accept(adaptor);
                std::auto_ptr<Construction::Unit> result(copier.m_result);
                if (withTraits)
                {
                    const View::Traits& traits = unit.GetTraits();
                    const TraitsHolder* const inMemory = AsInMemory<TraitsHolder>(traits);
                    if (!inMemory || !inMemory->IsEmpty())
                    {
                        TraitsFitter fitter(factory, result->GetTraits(), depth);
                        traits.Enumerate(fitter);
                    }
                }
                return result;
            }

            std::auto_ptr<Construction::Unit> CopyArrayAt(
                const View::ArrayValue& value, Construction::UnitFactory& factory, std::uint32_t depth)
            {
                std::auto_ptr<Construction::Unit> result(factory.CreateArray());
                ArrayValueAccessor accessor(factory, value, depth);
                result->Accept(accessor);
                return result;
            }

            std::auto_ptr<Construction::Unit> CopyCompositeAt(
                const View::CompositeValue& value, Construction::UnitFactory& factory, std::uint32_t depth)
            {
                std::auto_ptr<Construction::Unit> result(factory.CreateComposite());
                CompositeValueAccessor accessor(factory, value, depth);
                result->Accept(accessor);
                return result;
            }
        }

        std::auto_ptr<Construction::Unit> CopyUnit(const View::Unit& unit, Construction::UnitFactory& factory)
        {
            return CopyAt(unit, factory, 0, true);
        }

        std::auto_ptr<Construction::Unit> CopyUnitValue(const View::Unit& unit, Construction::UnitFactory& factory)
        {
            return CopyAt(unit, factory, 0, false);
        }

        boost::shared_ptr<Construction::Unit> CopyUnitShared(const View::Unit& unit, Construction::UnitFactory& factory)
        {
            return boost::shared_ptr<Construction::Unit>(CopyUnit(unit, factory).release());
        }

        std::auto_ptr<Construction::Unit> CopyAsComposite(
            const boost::shared_ptr<const View::Unit>& unit, Construction::UnitFactory& factory)
        {
            if (!unit)
                return factory.CreateComposite();
            const std::uint32_t kind = GetValueTypeIndex(*unit);
            if (kind != Kind::Composite)
                ThrowTypeMismatch(Kind::Composite, kind);
            return CopyUnit(*unit, factory);
        }

        std::auto_ptr<Construction::Unit> CopyNilValue(const View::NilValue&, Construction::UnitFactory& factory)
        {
            return factory.CreateNil();
        }

        std::auto_ptr<Construction::Unit> CopyArrayValue(
            const View::ArrayValue& value, Construction::UnitFactory& factory)
        {
            return CopyArrayAt(value, factory, 0);
        }

        std::auto_ptr<Construction::Unit> CopyCompositeValue(
            const View::CompositeValue& value, Construction::UnitFactory& factory)
        {
            return CopyCompositeAt(value, factory, 0);
        }
    }
}
