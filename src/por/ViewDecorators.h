#pragma once

#include "por/View.h"

// Live read-only views of a unit with one trait or property hidden, added or
// replaced. They own nothing but copies of their names: the decorated unit,
// the replacement and the trait sets they refer to must outlive them, and
// changes to those show through at the next call. Their destruction is
// reported to the unit watches.
namespace Por
{
    namespace View
    {
        class DelegatingUnit : public Unit
        {
        public:
            explicit DelegatingUnit(const Unit& inner);
            // The copy refers to the same inner unit.
            DelegatingUnit(const DelegatingUnit& other);
            ~DelegatingUnit() override;

            void Accept(UnitReader& reader) const override;
            const Traits& GetTraits() const override;

        protected:
            const Unit& m_inner;
        };

        // Hides the traits of one name (exclude) or all the others (keep).
        class SieveTraits : public Traits
        {
        public:
            SieveTraits(const Traits& inner, const PropertyName& name, bool exclude);
            SieveTraits(const SieveTraits& other);

            void Enumerate(ItemProcessor<const Trait>& processor) const override;
            void Find(const PropertyName& name, ItemProcessor<const Trait>& processor) const override;

        private:
            const Traits& m_inner;
            PropertyName m_name;
            bool m_exclude;
        };

        class ExcludingTraits : public SieveTraits
        {
        public:
            ExcludingTraits(const Traits& inner, const PropertyName& name);
        };

        // Shows one more trait in its sorted place, unless an equal trait is
        // already there.
        class ExpandingTraits : public Traits
        {
        public:
            ExpandingTraits(const Traits& inner, const Trait& added);

            void Enumerate(ItemProcessor<const Trait>& processor) const override;
            void Find(const PropertyName& name, ItemProcessor<const Trait>& processor) const override;

        private:
            const Traits& m_inner;
            const Trait& m_added;
        };

        // ExpandingTraits with a nil-valued trait of the name.
        class ExpandingNilTraits : public Traits
        {
        public:
            ExpandingNilTraits(const Traits& inner, const PropertyName& name);

            void Enumerate(ItemProcessor<const Trait>& processor) const override;
            void Find(const PropertyName& name, ItemProcessor<const Trait>& processor) const override;

        private:
            const Traits& m_inner;
            PropertyName m_name;
        };

        // Hides every trait of the old name and shows a nil trait of the new
        // one; the old values are not carried over.
        class ReplacingTraits : public Traits
        {
        public:
            ReplacingTraits(const Traits& inner, const PropertyName& oldName, const PropertyName& newName);

            void Enumerate(ItemProcessor<const Trait>& processor) const override;
            void Find(const PropertyName& name, ItemProcessor<const Trait>& processor) const override;

        private:
            ExcludingTraits m_excluding;
            ExpandingNilTraits m_expanding;
        };

        class SieveTraitsUnit : public DelegatingUnit
        {
        public:
            SieveTraitsUnit(const Unit& inner, const PropertyName& name, bool exclude);

            const Traits& GetTraits() const override;

        private:
            SieveTraits m_sieve;
        };

        class ExcludeTraitUnit : public SieveTraitsUnit
        {
        public:
            ExcludeTraitUnit(const Unit& inner, const PropertyName& name);
        };

        class AddNilTraitUnit : public Unit
        {
        public:
            AddNilTraitUnit(const Unit& inner, const PropertyName& name);
            ~AddNilTraitUnit() override;

            void Accept(UnitReader& reader) const override;
            const Traits& GetTraits() const override;

        private:
            const Unit& m_inner;
            ExpandingNilTraits m_traits;
        };

        class ReplaceTraitUnit : public Unit
        {
        public:
            ReplaceTraitUnit(const Unit& inner, const PropertyName& oldName, const PropertyName& newName);
            ~ReplaceTraitUnit() override;

            void Accept(UnitReader& reader) const override;
            const Traits& GetTraits() const override;

        private:
            const Unit& m_inner;
            ReplacingTraits m_traits;
        };

        class WeakProperty : public Property
        {
        public:
            WeakProperty(const PropertyName& name, const Unit& unit);

            const PropertyName& GetName() const override;
            const Unit& GetUnit() const override;

        private:
            PropertyName m_name;
            const Unit& m_unit;
        };

        // The inner composite with the replacement under the name, in its
        // sorted place, whether or not the inner one has such a property.
        class PropertyReplacingCompositeValue : public CompositeValue
        {
        public:
            PropertyReplacingCompositeValue(
                const CompositeValue& inner, const PropertyName& name, const Unit& replacement);

            void Enumerate(ItemProcessor<const Property>& processor) const override;
            bool Find(const PropertyName& name, ItemProcessor<const Property>& processor) const override;

        private:
            class Enumerator;

            const CompositeValue& m_inner;
            WeakProperty m_replacement;
        };

        // Its composite value shows the replacement under the name; a unit
        // of another kind throws the type mismatch on Accept.
        class PropertyReplacingUnitDecorator : public Unit
        {
        public:
            PropertyReplacingUnitDecorator(const Unit& inner, const PropertyName& name, const Unit& replacement);
            ~PropertyReplacingUnitDecorator() override;

            void Accept(UnitReader& reader) const override;
            const Traits& GetTraits() const override;

        private:
            class ValueDecorator;

            const Unit& m_inner;
            PropertyName m_name;
            const Unit& m_replacement;
        };

        // Its composite value hides the property of the name; other kinds
        // pass unchanged.
        class PropertyRemovingUnitDecorator : public Unit
        {
        public:
            PropertyRemovingUnitDecorator(const Unit& inner, const PropertyName& name);
            ~PropertyRemovingUnitDecorator() override;

            void Accept(UnitReader& reader) const override;
            const Traits& GetTraits() const override;

        private:
            class Reader;
            class Value;

            const Unit& m_inner;
            PropertyName m_name;
        };
    }
}
