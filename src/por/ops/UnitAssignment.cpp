#include "por/ops/UnitAssignment.h"

#include "common/MessageCatalogue.h"
#include "por/ModuleError.h"
#include "por/UnitCopy.h"
#include "por/ops/BinaryValueOperation.h"
#include "por/ops/UnitEquality.h"

#include <cassert>

namespace Por
{
    namespace Util
    {
        namespace
        {
            const std::uint64_t kDifferentPropertiesTag = 0x2F6B1C8E5A03D741ULL;
            const std::uint64_t kDifferentTypesTag = 0x2F6B1C8E5A03D742ULL;
            const std::uint64_t kDifferentTraitsTag = 0x2F6B1C8E5A03D743ULL;

            void CheckAssignUnit(Modification::Unit& destination, const View::Unit& source);
            void AssignChecked(
                Modification::Unit& destination, const View::Unit& source, Construction::UnitFactory& factory);

            // The cells shared by the dry run and the writing pass; each
            // strategy adds its own cells for two leaves of one kind.
            class AssignStrategy
            {
            public:
                virtual ~AssignStrategy() {}

                virtual void ClearArray(Modification::ArrayValue& destination) = 0;
                virtual void AppendElement(Modification::ArrayValue& destination, const View::Unit& element) = 0;
                virtual void AssignProperty(Modification::Property& destination, const View::Property& source) = 0;

                // No conversion of any sort: every pair of different kinds.
                template <class Left, class Right>
                void operator()(Left&, const Right&)
                {
                    ThrowModuleError(
                        kDifferentTypesTag, kAssignDifferentTypesCode, Common::Msg::PorAssignDifferentTypes);
                }

                void operator()(Modification::NilValue&, const View::NilValue&) {}

                void operator()(Modification::ArrayValue& destination, const View::ArrayValue& source);
                void operator()(Modification::CompositeValue& destination, const View::CompositeValue& source);
            };

            class ArrayElementsCopier : public ItemProcessor<const View::Unit>
            {
            public:
                ArrayElementsCopier(Modification::ArrayValue& destination, AssignStrategy& strategy)
                    : m_destination(destination), m_strategy(strategy)
                {
                }

                bool Process(const View::Unit& element) override
                {
                    m_strategy.AppendElement(m_destination, element);
                    return false;
                }

            private:
                Modification::ArrayValue& m_destination;
                AssignStrategy& m_strategy;
            };

            class PropertyValueSetter : public ItemProcessor<Modification::Property>
            {
            public:
                PropertyValueSetter(const View::Property& source, AssignStrategy& strategy)
                    : m_source(source), m_strategy(strategy)
                {
                }

                bool Process(Modification::Property& destination) override
                {
                    m_strategy.AssignProperty(destination, m_source);
                    return true;
                }

            private:
                const View::Property& m_source;
                AssignStrategy& m_strategy;
            };

            class AssignPropertyFilter : public ItemProcessor<const View::Property>
            {
            public:
                AssignPropertyFilter(Modification::CompositeValue& destination, AssignStrategy& strategy)
                    : m_destination(destination), m_strategy(strategy)
                {
                }

                bool Process(const View::Property& source) override
                {
                    PropertyValueSetter setter(source, m_strategy);
                    if (!m_destination.Find(source.GetName(), setter))
                        ThrowModuleError(kDifferentPropertiesTag, kAssignDifferentPropertiesCode,
                            Common::Msg::PorAssignDifferentProperties);
                    return false;
                }

            private:
                Modification::CompositeValue& m_destination;
                AssignStrategy& m_strategy;
            };

            void AssignStrategy::operator()(Modification::ArrayValue& destination, const View::ArrayValue& source)
            {
                ArrayElementsCopier copier(destination, *this);
                ClearArray(destination);
                source.Enumerate(copier);
            }

            void AssignStrategy::operator()(
                Modification::CompositeValue& destination, const View::CompositeValue& source)
            {
                AssignPropertyFilter filter(destination, *this);
                source.Enumerate(filter);
            }

            class CheckAssignStrategy : public AssignStrategy
            {
            public:
                using AssignStrategy::operator();

                template <class T>
                void operator()(Modification::ScalarValue<T>&, const View::ScalarValue<T>&)
                {
                }

                template <class T>
                void operator()(Modification::ComplexValue<T>&, const View::ComplexValue<T>&)
                {
                }

                void ClearArray(Modification::ArrayValue&) override {}
                void AppendElement(Modification::ArrayValue&, const View::Unit&) override {}

                void AssignProperty(Modification::Property& destination, const View::Property& source) override
                {
                    CheckAssignUnit(destination.GetUnit(), source.GetUnit());
                }
            };

            class PerformAssignStrategy : public AssignStrategy
            {
            public:
                using AssignStrategy::operator();

                explicit PerformAssignStrategy(Construction::UnitFactory& factory) : m_factory(factory) {}

                template <class T>
                void operator()(Modification::ScalarValue<T>& destination, const View::ScalarValue<T>& source)
                {
                    destination.SetValue(source.GetValue());
                }

                template <class T>
                void operator()(Modification::ComplexValue<T>& destination, const View::ComplexValue<T>& source)
                {
                    destination.SetValue(source.GetValue());
                }

                void ClearArray(Modification::ArrayValue& destination) override { destination.Clear(); }

                void AppendElement(Modification::ArrayValue& destination, const View::Unit& element) override
                {
                    const std::auto_ptr<Construction::Unit> copy(CopyUnit(element, m_factory));
                    destination.PushBack(*copy);
                }

                void AssignProperty(Modification::Property& destination, const View::Property& source) override
                {
                    AssignChecked(destination.GetUnit(), source.GetUnit(), m_factory);
                }

            private:
                Construction::UnitFactory& m_factory;
            };

            void CheckAssignUnit(Modification::Unit& destination, const View::Unit& source)
            {
                // Traits before kinds; extra traits on the destination are fine.
                if (!TraitsIncluded(source, destination))
                    ThrowModuleError(
                        kDifferentTraitsTag, kAssignDifferentTraitsCode, Common::Msg::PorAssignDifferentTraits);
                CheckAssignStrategy strategy;
                BinaryValueOperation::Apply(strategy, destination, source);
            }

            void AssignChecked(
                Modification::Unit& destination, const View::Unit& source, Construction::UnitFactory& factory)
            {
                CheckAssignUnit(destination, source);
                PerformAssignStrategy strategy(factory);
                BinaryValueOperation::Apply(strategy, destination, source);
            }

#ifndef NDEBUG
            // Finds a unit anywhere in a tree: elements, properties and trait
            // values at every depth.
            class UnitFinder : public ItemProcessor<const View::Unit>,
                               public ItemProcessor<const View::Property>,
                               public ItemProcessor<const View::Trait>
            {
            public:
                explicit UnitFinder(const View::Unit& wanted) : m_wanted(wanted) {}

                bool Contains(const View::Unit& tree)
                {
                    if (&tree == &m_wanted)
                        return true;
                    View::Detail::UnitVisitorAdaptor<UnitFinder> adaptor(*this);
                    m_found = false;
                    tree.Accept(adaptor);
                    if (!m_found)
                        tree.GetTraits().Enumerate(static_cast<ItemProcessor<const View::Trait>&>(*this));
                    return m_found;
                }

                template <class Value>
                void operator()(const Value&)
                {
                }

                void operator()(const View::ArrayValue& value)
                {
                    value.Enumerate(static_cast<ItemProcessor<const View::Unit>&>(*this));
                }

                void operator()(const View::CompositeValue& value)
                {
                    value.Enumerate(static_cast<ItemProcessor<const View::Property>&>(*this));
                }

                bool Process(const View::Unit& element) override { return m_found = Contains(element); }
                bool Process(const View::Property& property) override { return m_found = Contains(property.GetUnit()); }
                bool Process(const View::Trait& trait) override { return m_found = Contains(trait.GetValue()); }

            private:
                const View::Unit& m_wanted;
                bool m_found = false;
            };
#endif
        }

        void AssignUnit(Modification::Unit& destination, const View::Unit& source, Construction::UnitFactory& factory)
        {
            // The array cell clears the destination before it reads the source.
            assert(!UnitFinder(source).Contains(destination) && "the source lies inside the destination");
            AssignChecked(destination, source, factory);
        }
    }
}
