#include "por/ViewDecorators.h"

#include "por/InMemoryUnits.h"
#include "por/TypeMismatchVisitors.h"
#include "por/UnitLiveness.h"
#include "por/UnitVisitors.h"
#include "por/ops/UnitOrdering.h"

namespace Por
{
    namespace View
    {
        namespace
        {
            class FilteringTraitProcessor : public ItemProcessor<const Trait>
            {
            public:
                FilteringTraitProcessor(
                    const PropertyName& name, bool passEqualNames, ItemProcessor<const Trait>& processor)
                    : m_name(name), m_passEqualNames(passEqualNames), m_processor(processor)
                {
                }

                bool Process(const Trait& trait) override
                {
                    if ((trait.GetName() == m_name) != m_passEqualNames)
                        return false;
                    return m_processor.Process(trait);
                }

            private:
                const PropertyName& m_name;
                bool m_passEqualNames;
                ItemProcessor<const Trait>& m_processor;
            };

            // Merges the added trait into an ordered trait sequence.
            class AddingTraitProcessor : public ItemProcessor<const Trait>
            {
            public:
                AddingTraitProcessor(ItemProcessor<const Trait>& processor, const Trait& added)
                    : m_processor(processor), m_added(added), m_done(false)
                {
                }

                bool Process(const Trait& trait) override
                {
                    if (!m_done)
                    {
                        const int byName = CompareNames(m_added.GetName(), trait.GetName());
                        const int byValue = byName == 0 ? Util::CompareUnits(m_added.GetValue(), trait.GetValue()) : 0;
                        if (byName == 0 && byValue == 0)
                            m_done = true;
                        else if (byName < 0 || (byName == 0 && byValue < 0))
                        {
                            m_done = true;
                            if (m_processor.Process(m_added))
                                return true;
                        }
                    }
                    if (m_processor.Process(trait))
                    {
                        m_done = true;
                        return true;
                    }
                    return false;
                }

                // The added trait goes last when nothing came after it.
                void Finish()
                {
                    if (!m_done)
                        m_processor.Process(m_added);
                }

            private:
                ItemProcessor<const Trait>& m_processor;
                const Trait& m_added;
                bool m_done;
            };

            class SkippingProcessor : public ItemProcessor<const Property>
            {
            public:
                SkippingProcessor(ItemProcessor<const Property>& processor, const PropertyName& name)
                    : m_processor(processor), m_name(name)
                {
                }

                bool Process(const Property& property) override
                {
                    return property.GetName() == m_name ? false : m_processor.Process(property);
                }

            private:
                ItemProcessor<const Property>& m_processor;
                const PropertyName& m_name;
            };
        }

        DelegatingUnit::DelegatingUnit(const Unit& inner) : m_inner(inner) {}

        DelegatingUnit::DelegatingUnit(const DelegatingUnit& other) : Unit(), m_inner(other.m_inner) {}

        void DelegatingUnit::Accept(UnitReader& reader) const { m_inner.Accept(reader); }

        const Traits& DelegatingUnit::GetTraits() const { return m_inner.GetTraits(); }

        SieveTraits::SieveTraits(const Traits& inner, const PropertyName& name, bool exclude)
            : m_inner(inner), m_name(name), m_exclude(exclude)
        {
        }

        SieveTraits::SieveTraits(const SieveTraits& other)
            : Traits(), m_inner(other.m_inner), m_name(other.m_name), m_exclude(other.m_exclude)
        {
        }

        void SieveTraits::Enumerate(ItemProcessor<const Trait>& processor) const
        {
            FilteringTraitProcessor filter(m_name, !m_exclude, processor);
            m_inner.Enumerate(filter);
        }

        void SieveTraits::Find(const PropertyName& name, ItemProcessor<const Trait>& processor) const
        {
            FilteringTraitProcessor filter(m_name, !m_exclude, processor);
            m_inner.Find(name, filter);
        }

        ExcludingTraits::ExcludingTraits(const Traits& inner, const PropertyName& name) : SieveTraits(inner, name, true)
        {
        }

        ExpandingTraits::ExpandingTraits(const Traits& inner, const Trait& added) : m_inner(inner), m_added(added) {}

        void ExpandingTraits::Enumerate(ItemProcessor<const Trait>& processor) const
        {
            AddingTraitProcessor adder(processor, m_added);
            m_inner.Enumerate(adder);
            adder.Finish();
        }

        void ExpandingTraits::Find(const PropertyName& name, ItemProcessor<const Trait>& processor) const
        {
            if (name != m_added.GetName())
            {
                m_inner.Find(name, processor);
                return;
            }
            AddingTraitProcessor adder(processor, m_added);
            m_inner.Find(name, adder);
            adder.Finish();
        }

        ExpandingNilTraits::ExpandingNilTraits(const Traits& inner, const PropertyName& name)
            : m_inner(inner), m_name(name)
        {
        }

        void ExpandingNilTraits::Enumerate(ItemProcessor<const Trait>& processor) const
        {
            const NilTraitHolder added(m_name);
            ExpandingTraits(m_inner, added).Enumerate(processor);
        }

        void ExpandingNilTraits::Find(const PropertyName& name, ItemProcessor<const Trait>& processor) const
        {
            const NilTraitHolder added(m_name);
            ExpandingTraits(m_inner, added).Find(name, processor);
        }

        ReplacingTraits::ReplacingTraits(const Traits& inner, const PropertyName& oldName, const PropertyName& newName)
            : m_excluding(inner, oldName), m_expanding(m_excluding, newName)
        {
        }

        void ReplacingTraits::Enumerate(ItemProcessor<const Trait>& processor) const
        {
            m_expanding.Enumerate(processor);
        }

        void ReplacingTraits::Find(const PropertyName& name, ItemProcessor<const Trait>& processor) const
        {
            m_expanding.Find(name, processor);
        }

        SieveTraitsUnit::SieveTraitsUnit(const Unit& inner, const PropertyName& name, bool exclude)
            : DelegatingUnit(inner), m_sieve(inner.GetTraits(), name, exclude)
        {
        }

        const Traits& SieveTraitsUnit::GetTraits() const { return m_sieve; }

        ExcludeTraitUnit::ExcludeTraitUnit(const Unit& inner, const PropertyName& name)
            : SieveTraitsUnit(inner, name, true)
        {
        }

        AddNilTraitUnit::AddNilTraitUnit(const Unit& inner, const PropertyName& name)
            : m_inner(inner), m_traits(inner.GetTraits(), name)
        {
        }

        void AddNilTraitUnit::Accept(UnitReader& reader) const { m_inner.Accept(reader); }

        const Traits& AddNilTraitUnit::GetTraits() const { return m_traits; }

        ReplaceTraitUnit::ReplaceTraitUnit(const Unit& inner, const PropertyName& oldName, const PropertyName& newName)
            : m_inner(inner), m_traits(inner.GetTraits(), oldName, newName)
        {
        }

        void ReplaceTraitUnit::Accept(UnitReader& reader) const { m_inner.Accept(reader); }

        const Traits& ReplaceTraitUnit::GetTraits() const { return m_traits; }

        WeakProperty::WeakProperty(const PropertyName& name, const Unit& unit) : m_name(name), m_unit(unit) {}

        const PropertyName& WeakProperty::GetName() const { return m_name; }

        const Unit& WeakProperty::GetUnit() const { return m_unit; }

        class PropertyReplacingCompositeValue::Enumerator : public ItemProcessor<const Property>
        {
        public:
            Enumerator(const WeakProperty& replacement, ItemProcessor<const Property>& processor)
                : m_replacement(replacement), m_processor(processor), m_done(false), m_stop(false)
            {
            }

            bool Process(const Property& property) override
            {
                if (m_done)
                    return m_processor.Process(property);
                const int order = CompareNames(m_replacement.GetName(), property.GetName());
                if (order == 0)
                {
                    m_done = true;
                    return m_processor.Process(m_replacement);
                }
                if (order < 0)
                {
                    m_done = true;
                    if (!m_stop && !m_processor.Process(m_replacement))
                        return m_stop = m_processor.Process(property);
                    return m_stop = true;
                }
                if (!m_stop && !m_processor.Process(property))
                    return false;
                return m_stop = true;
            }

            void Finish()
            {
                if (!m_done && !m_stop)
                    m_processor.Process(m_replacement);
            }

        private:
            const WeakProperty& m_replacement;
            ItemProcessor<const Property>& m_processor;
            bool m_done;
            bool m_stop;
        };

        PropertyReplacingCompositeValue::PropertyReplacingCompositeValue(
            const CompositeValue& inner, const PropertyName& name, const Unit& replacement)
            : m_inner(inner), m_replacement(name, replacement)
        {
        }

        void PropertyReplacingCompositeValue::Enumerate(ItemProcessor<const Property>& processor) const
        {
            Enumerator enumerator(m_replacement, processor);
            m_inner.Enumerate(enumerator);
            enumerator.Finish();
        }

        bool PropertyReplacingCompositeValue::Find(
            const PropertyName& name, ItemProcessor<const Property>& processor) const
        {
            if (name != m_replacement.GetName())
                return m_inner.Find(name, processor);
            processor.Process(m_replacement);
            return true;
        }

        class PropertyReplacingUnitDecorator::ValueDecorator : public CompositeVisitor
        {
        public:
            using CompositeVisitor::Visit;

            ValueDecorator(UnitReader& reader, const PropertyName& name, const Unit& replacement)
                : m_reader(reader), m_name(name), m_replacement(replacement)
            {
            }

            void Visit(const CompositeValue& value) override
            {
                const PropertyReplacingCompositeValue replaced(value, m_name, m_replacement);
                m_reader.Visit(replaced);
            }

        private:
            UnitReader& m_reader;
            const PropertyName& m_name;
            const Unit& m_replacement;
        };

        PropertyReplacingUnitDecorator::PropertyReplacingUnitDecorator(
            const Unit& inner, const PropertyName& name, const Unit& replacement)
            : m_inner(inner), m_name(name), m_replacement(replacement)
        {
        }

        void PropertyReplacingUnitDecorator::Accept(UnitReader& reader) const
        {
            ValueDecorator decorator(reader, m_name, m_replacement);
            m_inner.Accept(decorator);
        }

        const Traits& PropertyReplacingUnitDecorator::GetTraits() const { return m_inner.GetTraits(); }

        class PropertyRemovingUnitDecorator::Value : public CompositeValue
        {
        public:
            Value(const CompositeValue& inner, const PropertyName& name) : m_inner(inner), m_name(name) {}

            void Enumerate(ItemProcessor<const Property>& processor) const override
            {
                SkippingProcessor skipper(processor, m_name);
                m_inner.Enumerate(skipper);
            }

            bool Find(const PropertyName& name, ItemProcessor<const Property>& processor) const override
            {
                return name == m_name ? false : m_inner.Find(name, processor);
            }

        private:
            const CompositeValue& m_inner;
            const PropertyName& m_name;
        };

        // Passes every kind to the caller's reader, a composite behind a
        // filtering value.
        class PropertyRemovingUnitDecorator::Reader
        {
        public:
            Reader(UnitReader& reader, const PropertyName& name) : m_reader(reader), m_name(name) {}

            template <class V>
            void operator()(const V& value)
            {
                m_reader.Visit(value);
            }

            void operator()(const CompositeValue& value)
            {
                const Value filtered(value, m_name);
                m_reader.Visit(filtered);
            }

        private:
            UnitReader& m_reader;
            const PropertyName& m_name;
        };

        PropertyRemovingUnitDecorator::PropertyRemovingUnitDecorator(const Unit& inner, const PropertyName& name)
            : m_inner(inner), m_name(name)
        {
        }

        void PropertyRemovingUnitDecorator::Accept(UnitReader& reader) const
        {
            Reader forwarder(reader, m_name);
            Detail::UnitVisitorAdaptor<Reader> adaptor(forwarder);
            m_inner.Accept(adaptor);
        }

        const Traits& PropertyRemovingUnitDecorator::GetTraits() const { return m_inner.GetTraits(); }

        DelegatingUnit::~DelegatingUnit() { Por::Detail::NoteUnitGone(this); }
        AddNilTraitUnit::~AddNilTraitUnit() { Por::Detail::NoteUnitGone(this); }
        ReplaceTraitUnit::~ReplaceTraitUnit() { Por::Detail::NoteUnitGone(this); }
        PropertyReplacingUnitDecorator::~PropertyReplacingUnitDecorator() { Por::Detail::NoteUnitGone(this); }
        PropertyRemovingUnitDecorator::~PropertyRemovingUnitDecorator() { Por::Detail::NoteUnitGone(this); }
    }
}
