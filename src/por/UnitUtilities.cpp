#include "por/UnitUtilities.h"

#include "common/MessageCatalogue.h"
#include "common/Text.h"
#include "por/BaseUnitExplorer.h"
#include "por/ModuleError.h"
#include "por/TypeMismatchVisitors.h"
#include "por/UnitCopy.h"
#include "por/UnitNesting.h"
#include "por/ValueTypeIndex.h"
#include "por/ops/UnitEquality.h"

namespace Por
{
    namespace Util
    {
        namespace
        {
            const std::uint64_t kPropertyNotFoundTag = 0x3A5D7C19E0B24601ULL;
            const std::uint64_t kTraitNotUniqueTag = 0x3A5D7C19E0B24602ULL;
            const std::uint64_t kTraitNotFoundTag = 0x3A5D7C19E0B24603ULL;

            [[noreturn]] void ThrowNamed(
                std::uint64_t lineTag, std::uint32_t code, std::uint32_t messageIndex, const PropertyName& name)
            {
                ThrowModuleError(lineTag, code, messageIndex, Common::WidenCString(name.GetText()));
            }

            [[noreturn]] void ThrowPropertyNotFound(const PropertyName& name)
            {
                ThrowNamed(kPropertyNotFoundTag, kPropertyNotFoundCode, Common::Msg::PorPropertyNotFound, name);
            }

            template <class T>
            class FirstItemProcessor : public ItemProcessor<T>
            {
            public:
                FirstItemProcessor() : m_found(false) {}
                bool Process(T&) override { return m_found = true; }
                bool m_found;
            };

            typedef FirstItemProcessor<const View::Trait> HasTraitProcessor;
            typedef FirstItemProcessor<const View::Property> HasPropertiesProcessor;

            class NullPropertyProcessor : public ItemProcessor<const View::Property>
            {
            public:
                bool Process(const View::Property&) override { return false; }
            };

            class HasTraitWithValueProcessor : public ItemProcessor<const View::Trait>
            {
            public:
                explicit HasTraitWithValueProcessor(const View::Unit& value) : m_value(value), m_found(false) {}

                bool Process(const View::Trait& trait) override
                {
                    return m_found = ValuesEqual(trait.GetValue(), m_value);
                }

                const View::Unit& m_value;
                bool m_found;
            };

            // Counts traits or properties, stopping at the second.
            class HasSingleCheck : public ItemProcessor<const View::Trait>,
                                   public ItemProcessor<const View::Property>,
                                   public View::CompositeVisitor
            {
            public:
                using View::CompositeVisitor::Visit;

                HasSingleCheck() : m_count(0) {}

                bool Process(const View::Trait&) override { return ++m_count > 1; }
                bool Process(const View::Property&) override { return ++m_count > 1; }
                void Visit(const View::CompositeValue& composite) override
                {
                    composite.Enumerate(static_cast<ItemProcessor<const View::Property>&>(*this));
                }

                std::uint32_t m_count;
            };

            class UniqueTraitProcessor : public ItemProcessor<const View::Trait>
            {
            public:
                explicit UniqueTraitProcessor(const PropertyName& name) : m_name(name), m_result(nullptr) {}

                bool Process(const View::Trait& trait) override
                {
                    if (m_result)
                        ThrowNamed(kTraitNotUniqueTag, kTraitNotUniqueCode, Common::Msg::PorTraitNotUnique, m_name);
                    m_result = &trait.GetValue();
                    return false;
                }

                const PropertyName& m_name;
                const View::Unit* m_result;
            };

            class SourceTraitsApplier : public ItemProcessor<const View::Trait>
            {
            public:
                SourceTraitsApplier(Construction::Unit& target, Construction::UnitFactory& factory)
                    : m_target(target), m_factory(factory)
                {
                }

                bool Process(const View::Trait& trait) override
                {
                    AddTraitCopy(m_target, trait.GetName(), trait.GetValue(), m_factory);
                    return false;
                }

            private:
                Construction::Unit& m_target;
                Construction::UnitFactory& m_factory;
            };

            class HasTraitAnywhere : public ItemProcessor<const View::Unit>,
                                     public View::NullVisitor,
                                     public ItemProcessor<const View::Trait>,
                                     public ItemProcessor<const View::Property>
            {
            public:
                using View::NullVisitor::Visit;

                explicit HasTraitAnywhere(const PropertyName& name) : m_name(name), m_found(false), m_depth(0) {}

                bool Process(const View::Unit& unit) override
                {
                    CheckUnitNesting(m_depth);
                    unit.GetTraits().Find(m_name, static_cast<ItemProcessor<const View::Trait>&>(*this));
                    if (!m_found)
                    {
                        ++m_depth;
                        unit.Accept(static_cast<View::NullVisitor&>(*this));
                        --m_depth;
                    }
                    return m_found;
                }

                bool Process(const View::Trait&) override { return m_found = true; }

                bool Process(const View::Property& property) override
                {
                    return static_cast<ItemProcessor<const View::Unit>&>(*this).Process(property.GetUnit());
                }

                void Visit(const View::CompositeValue& composite) override
                {
                    composite.Enumerate(static_cast<ItemProcessor<const View::Property>&>(*this));
                }

                const PropertyName& m_name;
                bool m_found;
                std::uint32_t m_depth;
            };

            class TraitRemover : public Construction::BaseUnitExplorer
            {
            public:
                using Construction::BaseUnitExplorer::Process;

                explicit TraitRemover(const PropertyName& name) : m_name(name) {}

                bool Process(Construction::Unit& unit) override
                {
                    RemoveTrait(unit, m_name);
                    return Construction::BaseUnitExplorer::Process(unit);
                }

            private:
                const PropertyName& m_name;
            };

            template <class Composite, class Property, class Base>
            class CompositeReader : public Base
            {
            public:
                using Base::Visit;

                explicit CompositeReader(const PropertyName& name) : m_name(name), m_result(nullptr) {}

                void Visit(Composite& composite) override
                {
                    Por::Detail::ItemResolver<Property> resolver;
                    composite.Find(m_name, resolver);
                    m_result = resolver.m_result;
                }

                const PropertyName& m_name;
                Property* m_result;
            };

            template <class Composite, class Processor, class Base>
            class UnitPropertyEnumerator : public Base
            {
            public:
                using Base::Visit;

                explicit UnitPropertyEnumerator(Processor& processor) : m_processor(processor) {}

                void Visit(Composite& composite) override { composite.Enumerate(m_processor); }

            private:
                Processor& m_processor;
            };

            class DeletePropertyByName : public Construction::CompositeVisitor
            {
            public:
                using Construction::CompositeVisitor::Visit;

                explicit DeletePropertyByName(const PropertyName& name) : m_name(name) {}

                void Visit(Construction::CompositeValue& composite) override { composite.Remove(m_name); }

            private:
                const PropertyName& m_name;
            };

            class AddPropertyVisitor : public Construction::CompositeVisitor
            {
            public:
                using Construction::CompositeVisitor::Visit;

                explicit AddPropertyVisitor(std::auto_ptr<Construction::Property> property) : m_property(property) {}

                void Visit(Construction::CompositeValue& composite) override { composite.Add(m_property); }

            private:
                std::auto_ptr<Construction::Property> m_property;
            };

            class AddTraitToPropertyVisitor : public Construction::CompositeVisitor
            {
            public:
                using Construction::CompositeVisitor::Visit;

                AddTraitToPropertyVisitor(const PropertyName& propertyName, std::auto_ptr<View::Trait> trait)
                    : m_propertyName(propertyName), m_trait(trait)
                {
                }

                void Visit(Construction::CompositeValue& composite) override
                {
                    AddTraitToPropertyProcessor adder(m_trait);
                    if (!composite.Find(m_propertyName, adder))
                        ThrowPropertyNotFound(m_propertyName);
                }

            private:
                class AddTraitToPropertyProcessor : public ItemProcessor<Construction::Property>
                {
                public:
                    explicit AddTraitToPropertyProcessor(std::auto_ptr<View::Trait>& trait) : m_trait(trait) {}

                    bool Process(Construction::Property& property) override
                    {
                        property.GetUnit().GetTraits().Add(m_trait);
                        return true;
                    }

                private:
                    std::auto_ptr<View::Trait>& m_trait;
                };

                const PropertyName& m_propertyName;
                std::auto_ptr<View::Trait> m_trait;
            };

            // Right (or left) trait of the searched name with a value deeply
            // equal to the wanted trait's.
            class EqualTraitResolver : public ItemProcessor<const View::Trait>
            {
            public:
                explicit EqualTraitResolver(const View::Trait& wanted) : m_wanted(wanted), m_result(nullptr) {}

                bool Process(const View::Trait& candidate) override
                {
                    if (!UnitsEqual(m_wanted.GetValue(), candidate.GetValue()))
                        return false;
                    m_result = &candidate;
                    return true;
                }

                const View::Trait& m_wanted;
                const View::Trait* m_result;
            };

            typedef EqualTraitResolver RightTraitResolver;
            typedef EqualTraitResolver LeftTraitResolver;

            class LeftTraitsProcessor : public ItemProcessor<const View::Trait>
            {
            public:
                LeftTraitsProcessor(const View::Unit& right, UnitTraitsWalker& walker)
                    : m_right(right), m_walker(walker), m_stopped(false)
                {
                }

                bool Process(const View::Trait& left) override
                {
                    RightTraitResolver resolver(left);
                    m_right.GetTraits().Find(left.GetName(), resolver);
                    m_stopped = resolver.m_result ? m_walker.Both(left, *resolver.m_result) : m_walker.LeftOnly(left);
                    return m_stopped;
                }

                const View::Unit& m_right;
                UnitTraitsWalker& m_walker;
                bool m_stopped;
            };

            class RightTraitsProcessor : public ItemProcessor<const View::Trait>
            {
            public:
                RightTraitsProcessor(const View::Unit& left, UnitTraitsWalker& walker)
                    : m_left(left), m_walker(walker), m_stopped(false)
                {
                }

                bool Process(const View::Trait& right) override
                {
                    LeftTraitResolver resolver(right);
                    m_left.GetTraits().Find(right.GetName(), resolver);
                    if (!resolver.m_result)
                        m_stopped = m_walker.RightOnly(right);
                    return m_stopped;
                }

                const View::Unit& m_left;
                UnitTraitsWalker& m_walker;
                bool m_stopped;
            };
        }

        bool IsArray(const View::Unit& unit) { return GetValueTypeIndex(unit) == Kind::Array; }

        bool IsComposite(const View::Unit& unit) { return GetValueTypeIndex(unit) == Kind::Composite; }

        bool IsSameValueType(const View::Unit& left, const View::Unit& right)
        {
            return GetValueTypeIndex(left) == GetValueTypeIndex(right);
        }

        bool HasTraits(const View::Unit& unit)
        {
            HasTraitProcessor processor;
            unit.GetTraits().Enumerate(processor);
            return processor.m_found;
        }

        bool HasTrait(const View::Unit& unit, const PropertyName& name)
        {
            HasTraitProcessor processor;
            unit.GetTraits().Find(name, processor);
            return processor.m_found;
        }

        bool HasTraitWithValue(const View::Unit& unit, const PropertyName& name, const View::Unit& value)
        {
            HasTraitWithValueProcessor processor(value);
            unit.GetTraits().Find(name, processor);
            return processor.m_found;
        }

        bool HasSingleTrait(const View::Unit& unit)
        {
            HasSingleCheck check;
            unit.GetTraits().Enumerate(static_cast<ItemProcessor<const View::Trait>&>(check));
            return check.m_count == 1;
        }

        const View::Unit* FindUniqueTrait(const View::Unit& unit, const PropertyName& name)
        {
            UniqueTraitProcessor processor(name);
            unit.GetTraits().Find(name, processor);
            return processor.m_result;
        }

        const View::Unit& GetUniqueTrait(const View::Unit& unit, const PropertyName& name)
        {
            const View::Unit* value = FindUniqueTrait(unit, name);
            if (!value)
                ThrowNamed(kTraitNotFoundTag, kTraitNotFoundCode, Common::Msg::PorTraitNotFound, name);
            return *value;
        }

        bool HasTraitInTree(const View::Unit& unit, const PropertyName& name)
        {
            HasTraitAnywhere search(name);
            return static_cast<ItemProcessor<const View::Unit>&>(search).Process(unit);
        }

        void AddTrait(Construction::Unit& unit, const PropertyName& name, std::auto_ptr<Construction::Unit>& value,
            Construction::UnitFactory& factory)
        {
            unit.GetTraits().Add(factory.CreateTrait(name, value));
        }

        void AddTraitCopy(Construction::Unit& unit, const PropertyName& name, const View::Unit& value,
            Construction::UnitFactory& factory)
        {
            std::auto_ptr<Construction::Unit> copy(CopyUnit(value, factory));
            AddTrait(unit, name, copy, factory);
        }

        void CopyTraits(const View::Unit& source, Construction::Unit& target, Construction::UnitFactory& factory)
        {
            SourceTraitsApplier applier(target, factory);
            source.GetTraits().Enumerate(applier);
        }

        void AddNilTrait(Construction::Unit& unit, const PropertyName& name, Construction::UnitFactory& factory)
        {
            std::auto_ptr<Construction::Unit> nil(factory.CreateNil());
            AddTrait(unit, name, nil, factory);
        }

        void RemoveTrait(Construction::Unit& unit, const PropertyName& name) { unit.GetTraits().Remove(name); }

        void RemoveTraitRecursively(Construction::Unit& unit, const PropertyName& name)
        {
            TraitRemover remover(name);
            static_cast<ItemProcessor<Construction::Unit>&>(remover).Process(unit);
        }

        bool HasProperty(const View::CompositeValue& composite, const PropertyName& name)
        {
            NullPropertyProcessor processor;
            return composite.Find(name, processor);
        }

        bool HasProperties(const View::Unit& unit)
        {
            HasPropertiesProcessor processor;
            EnumerateProperties(unit, processor);
            return processor.m_found;
        }

        bool HasSingleProperty(const View::Unit& unit)
        {
            HasSingleCheck check;
            unit.Accept(check);
            return check.m_count == 1;
        }

        void EnumerateProperties(const View::Unit& unit, ItemProcessor<const View::Property>& processor)
        {
            UnitPropertyEnumerator<const View::CompositeValue, ItemProcessor<const View::Property>, View::NullVisitor>
                enumerator(processor);
            unit.Accept(enumerator);
        }

        void EnumerateProperties(Construction::Unit& unit, ItemProcessor<Construction::Property>& processor)
        {
            UnitPropertyEnumerator<Construction::CompositeValue, ItemProcessor<Construction::Property>,
                Construction::NullVisitor>
                enumerator(processor);
            unit.Accept(enumerator);
        }

        const View::Property* FindProperty(const View::Unit& unit, const PropertyName& name)
        {
            CompositeReader<const View::CompositeValue, const View::Property, View::CompositeVisitor> reader(name);
            unit.Accept(reader);
            return reader.m_result;
        }

        Construction::Property* FindProperty(Construction::Unit& unit, const PropertyName& name)
        {
            CompositeReader<Construction::CompositeValue, Construction::Property, Construction::CompositeVisitor>
                reader(name);
            unit.Accept(reader);
            return reader.m_result;
        }

        const View::Property* FindProperty(const View::CompositeValue& composite, const PropertyName& name)
        {
            Por::Detail::ItemResolver<const View::Property> resolver;
            composite.Find(name, resolver);
            return resolver.m_result;
        }

        Construction::Property* FindProperty(Construction::CompositeValue& composite, const PropertyName& name)
        {
            Por::Detail::ItemResolver<Construction::Property> resolver;
            composite.Find(name, resolver);
            return resolver.m_result;
        }

        bool ContainsProperty(const View::Unit& unit, const PropertyName& name)
        {
            return FindProperty(unit, name) != nullptr;
        }

        const View::Property& CheckPropertyFound(const View::Property* property, const PropertyName& name)
        {
            if (!property)
                ThrowPropertyNotFound(name);
            return *property;
        }

        Construction::Property& CheckPropertyFound(Construction::Property* property, const PropertyName& name)
        {
            if (!property)
                ThrowPropertyNotFound(name);
            return *property;
        }

        const View::Property& GetProperty(const View::Unit& unit, const PropertyName& name)
        {
            return CheckPropertyFound(FindProperty(unit, name), name);
        }

        const View::Property& GetProperty(const View::CompositeValue& composite, const PropertyName& name)
        {
            return CheckPropertyFound(FindProperty(composite, name), name);
        }

        bool PropertyHasTrait(
            const View::CompositeValue& composite, const PropertyName& propertyName, const PropertyName& traitName)
        {
            return HasTrait(GetProperty(composite, propertyName).GetUnit(), traitName);
        }

        void AddProperty(Construction::Unit& unit, const PropertyName& name, std::auto_ptr<Construction::Unit>& value,
            Construction::UnitFactory& factory)
        {
            AddPropertyVisitor adder(factory.CreateProperty(name, value));
            unit.Accept(adder);
        }

        void AddProperty(Construction::CompositeValue& composite, const PropertyName& name,
            std::auto_ptr<Construction::Unit>& value, Construction::UnitFactory& factory)
        {
            composite.Add(factory.CreateProperty(name, value));
        }

        void AddNilProperty(
            Construction::CompositeValue& composite, const PropertyName& name, Construction::UnitFactory& factory)
        {
            std::auto_ptr<Construction::Unit> nil(factory.CreateNil());
            AddProperty(composite, name, nil, factory);
        }

        void DeleteProperty(Construction::Unit& unit, const PropertyName& name)
        {
            DeletePropertyByName remover(name);
            unit.Accept(remover);
        }

        void AddNilTraitToProperty(Construction::Unit& unit, const PropertyName& propertyName,
            const PropertyName& traitName, Construction::UnitFactory& factory)
        {
            AddTraitToPropertyVisitor adder(propertyName, factory.CreateTrait(traitName, factory.CreateNil()));
            unit.Accept(adder);
        }

        void AddNilTraitToProperty(Construction::CompositeValue& composite, const PropertyName& propertyName,
            const PropertyName& traitName, Construction::UnitFactory& factory)
        {
            AddTraitToPropertyVisitor adder(propertyName, factory.CreateTrait(traitName, factory.CreateNil()));
            static_cast<Construction::UnitBuilder&>(adder).Visit(composite);
        }

        bool WalkTraitPairs(const View::Unit& left, const View::Unit& right, UnitTraitsWalker& walker)
        {
            LeftTraitsProcessor leftPass(right, walker);
            left.GetTraits().Enumerate(leftPass);
            if (leftPass.m_stopped)
                return true;
            RightTraitsProcessor rightPass(left, walker);
            right.GetTraits().Enumerate(rightPass);
            return rightPass.m_stopped;
        }
    }
}
