#include "por/UnitCopy.h"

#include "por/TypeMismatchVisitors.h"
#include "por/UnitVisitors.h"

namespace Por
{
    namespace Util
    {
        namespace
        {
            class UnitValueCopier
            {
            public:
                explicit UnitValueCopier(Construction::UnitFactory& factory)
                    : m_factory(factory)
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

                void operator()(const View::ArrayValue& value) { m_result = CopyArrayValue(value, m_factory); }
                void operator()(const View::CompositeValue& value) { m_result = CopyCompositeValue(value, m_factory); }

                std::auto_ptr<Construction::Unit> m_result;

            private:
                Construction::UnitFactory& m_factory;
            };

            class TraitsFitter : public ItemProcessor<const View::Trait>
            {
            public:
                TraitsFitter(Construction::UnitFactory& factory, Construction::Traits& target)
                    : m_factory(factory)
                    , m_target(target)
                {
                }

                bool Process(const View::Trait& trait) override
                {
                    m_target.Add(m_factory.CreateTrait(trait.GetName(), CopyUnit(trait.GetValue(), m_factory)));
                    return false;
                }

            private:
                Construction::UnitFactory& m_factory;
                Construction::Traits& m_target;
            };

            class ArrayValueFitter : public ItemProcessor<const View::Unit>
            {
            public:
                ArrayValueFitter(Construction::UnitFactory& factory, Construction::ArrayValue& target)
                    : m_factory(factory)
                    , m_target(target)
                {
                }

                bool Process(const View::Unit& element) override
                {
                    m_target.PushBack(CopyUnit(element, m_factory));
                    return false;
                }

            private:
                Construction::UnitFactory& m_factory;
                Construction::ArrayValue& m_target;
            };

            class ArrayValueAccessor : public Construction::ArrayVisitor
            {
            public:
                using Construction::ArrayVisitor::Visit;

                ArrayValueAccessor(Construction::UnitFactory& factory, const View::ArrayValue& source)
                    : m_factory(factory)
                    , m_source(source)
                {
                }

                void Visit(Construction::ArrayValue& target) override
                {
                    ArrayValueFitter fitter(m_factory, target);
                    m_source.Enumerate(fitter);
                }

            private:
                Construction::UnitFactory& m_factory;
                const View::ArrayValue& m_source;
            };

            class CompositeValueFitter : public ItemProcessor<const View::Property>
            {
            public:
                CompositeValueFitter(Construction::UnitFactory& factory, Construction::CompositeValue& target)
                    : m_factory(factory)
                    , m_target(target)
                {
                }

                bool Process(const View::Property& property) override
                {
                    m_target.Add(m_factory.CreateProperty(property.GetName(), CopyUnit(property.GetUnit(), m_factory)));
                    return false;
                }

            private:
                Construction::UnitFactory& m_factory;
                Construction::CompositeValue& m_target;
            };

            class CompositeValueAccessor : public Construction::CompositeVisitor
            {
            public:
                using Construction::CompositeVisitor::Visit;

                CompositeValueAccessor(Construction::UnitFactory& factory, const View::CompositeValue& source)
                    : m_factory(factory)
                    , m_source(source)
                {
                }

                void Visit(Construction::CompositeValue& target) override
                {
                    CompositeValueFitter fitter(m_factory, target);
                    m_source.Enumerate(fitter);
                }

            private:
                Construction::UnitFactory& m_factory;
                const View::CompositeValue& m_source;
            };
        }

        std::auto_ptr<Construction::Unit> CopyUnit(const View::Unit& unit, Construction::UnitFactory& factory)
        {
            UnitValueCopier copier(factory);
            View::Detail::UnitVisitorAdaptor<UnitValueCopier> adaptor(copier);
            unit.Accept(adaptor);
            std::auto_ptr<Construction::Unit> result(copier.m_result);
            TraitsFitter fitter(factory, result->GetTraits());
            unit.GetTraits().Enumerate(fitter);
            return result;
        }

        std::auto_ptr<Construction::Unit> CopyNilValue(const View::NilValue&, Construction::UnitFactory& factory)
        {
            return factory.CreateNil();
        }

        std::auto_ptr<Construction::Unit> CopyArrayValue(const View::ArrayValue& value, Construction::UnitFactory& factory)
        {
            std::auto_ptr<Construction::Unit> result(factory.CreateArray());
            ArrayValueAccessor accessor(factory, value);
            result->Accept(accessor);
            return result;
        }

        std::auto_ptr<Construction::Unit> CopyCompositeValue(
            const View::CompositeValue& value, Construction::UnitFactory& factory)
        {
            std::auto_ptr<Construction::Unit> result(factory.CreateComposite());
            CompositeValueAccessor accessor(factory, value);
            result->Accept(accessor);
            return result;
        }
    }
}
