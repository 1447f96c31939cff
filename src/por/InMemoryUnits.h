#pragma once

#include "por/Construction.h"

#include <atomic>
#include <memory>
#include <vector>

// The module's one implementation of the unit interfaces: units held in
// process memory, made by the in-memory factory.
namespace Por
{
    class NilValueHolder : public Construction::NilValue
    {
    };

    template <class T>
    class ScalarValueHolder : public Construction::ScalarValue<T>
    {
    public:
        explicit ScalarValueHolder(T value)
            : m_value(value)
        {
        }

        T GetValue() const override { return m_value; }
        void SetValue(T value) override { m_value = value; }

    private:
        T m_value;
    };

    template <class T>
    class ComplexValueHolder : public Construction::ComplexValue<T>
    {
    public:
        explicit ComplexValueHolder(const T& value)
            : m_value(value)
        {
        }

        const T& GetValue() const override { return m_value; }
        void SetValue(const T& value) override { m_value = value; }

    private:
        T m_value;
    };

    // An error unit holds a chain of its own: it shares no record with the
    // error it was made from. SetValue shares the chain given.
    template <>
    ComplexValueHolder<Common::Error>::ComplexValueHolder(const Common::Error& value);

    class ArrayValueHolder : public Construction::ArrayValue
    {
    public:
        ArrayValueHolder();
        ~ArrayValueHolder() override;

        bool IsEmpty() const override;
        std::uint32_t GetSize() const override;
        void Front(ItemProcessor<const View::Unit>& processor) const override;
        void Back(ItemProcessor<const View::Unit>& processor) const override;
        void At(std::uint32_t index, ItemProcessor<const View::Unit>& processor) const override;
        void Enumerate(ItemProcessor<const View::Unit>& processor) const override;

        void Clear() override;
        void Insert(std::uint32_t index, const View::Unit& unit) override;
        void Erase(std::uint32_t index) override;
        void Front(ItemProcessor<Modification::Unit>& processor) override;
        void Back(ItemProcessor<Modification::Unit>& processor) override;
        void PushBack(const View::Unit& unit) override;
        void PushFront(const View::Unit& unit) override;
        void PopBack() override;
        void PopFront() override;
        void At(std::uint32_t index, ItemProcessor<Modification::Unit>& processor) override;
        void Enumerate(ItemProcessor<Modification::Unit>& processor) override;

        void Insert(std::uint32_t index, std::auto_ptr<Construction::Unit> unit) override;
        void Front(ItemProcessor<Construction::Unit>& processor) override;
        void Back(ItemProcessor<Construction::Unit>& processor) override;
        void PushBack(std::auto_ptr<Construction::Unit> unit) override;
        void PushFront(std::auto_ptr<Construction::Unit> unit) override;
        void At(std::uint32_t index, ItemProcessor<Construction::Unit>& processor) override;
        void Enumerate(ItemProcessor<Construction::Unit>& processor) override;

    private:
        typedef std::vector<Construction::Unit*> Elements;

        void CheckIndex(std::uint32_t index) const;
        Construction::Unit& First() const;
        Construction::Unit& Last() const;
        void InsertOwned(Elements::iterator position, std::auto_ptr<Construction::Unit>& unit);

        Elements m_elements;
    };

    class CompositeValueHolder : public Construction::CompositeValue
    {
    public:
        CompositeValueHolder();
        ~CompositeValueHolder() override;

        void Enumerate(ItemProcessor<const View::Property>& processor) const override;
        bool Find(const PropertyName& name, ItemProcessor<const View::Property>& processor) const override;
        void Enumerate(ItemProcessor<Modification::Property>& processor) override;
        bool Find(const PropertyName& name, ItemProcessor<Modification::Property>& processor) override;
        void Enumerate(ItemProcessor<Construction::Property>& processor) override;
        bool Find(const PropertyName& name, ItemProcessor<Construction::Property>& processor) override;
        void Add(std::auto_ptr<Construction::Property> property) override;
        void Remove(const PropertyName& name) override;

    private:
        typedef std::vector<Construction::Property*> Properties;

        Construction::Property* Lookup(const PropertyName& name) const;
        std::size_t LowerBound(const PropertyName& name) const;
        bool HoldsAt(std::size_t position, const PropertyName& name) const;

        Properties m_properties;
        mutable std::atomic<std::uint32_t> m_nextHint;
    };

    class TraitsHolder : public Construction::Traits
    {
    public:
        TraitsHolder();
        ~TraitsHolder() override;

        void Enumerate(ItemProcessor<const View::Trait>& processor) const override;
        void Find(const PropertyName& name, ItemProcessor<const View::Trait>& processor) const override;
        void Add(std::auto_ptr<View::Trait> trait) override;
        void Remove(const PropertyName& name) override;

    private:
        typedef std::vector<View::Trait*> TraitList;

        TraitList m_traits;
    };

    template <class Holder>
    class Object : public Construction::Unit
    {
    public:
        Object()
            : m_holder()
            , m_traits()
        {
        }

        template <class Value>
        explicit Object(const Value& value)
            : m_holder(value)
            , m_traits()
        {
        }

        void Accept(View::UnitReader& reader) const override { reader.Visit(m_holder); }
        const View::Traits& GetTraits() const override { return m_traits; }
        void Accept(Modification::UnitWriter& writer) override { writer.Visit(m_holder); }
        void Accept(Construction::UnitBuilder& builder) override { builder.Visit(m_holder); }
        Construction::Traits& GetTraits() override { return m_traits; }

    private:
        // Declared in this order so that the traits die before the value.
        Holder m_holder;
        TraitsHolder m_traits;
    };

    class PropertyHolder : public Construction::Property
    {
    public:
        PropertyHolder(const PropertyName& name, std::auto_ptr<Construction::Unit> unit);
        ~PropertyHolder() override;

        const PropertyName& GetName() const override;
        const View::Unit& GetUnit() const override;
        Construction::Unit& GetUnit() override;

    private:
        PropertyName m_name;
        Construction::Unit* m_unit;
    };

    class TraitHolder : public View::Trait
    {
    public:
        TraitHolder(const PropertyName& name, std::auto_ptr<Construction::Unit> value);
        ~TraitHolder() override;

        const PropertyName& GetName() const override;
        const View::Unit& GetValue() const override;

    private:
        PropertyName m_name;
        Construction::Unit* m_value;
    };

    // A trait whose value is nil, made on the fly by the trait-adding views.
    class NilTraitHolder : public View::Trait
    {
    public:
        explicit NilTraitHolder(const PropertyName& name);

        const PropertyName& GetName() const override;
        const View::Unit& GetValue() const override;

    private:
        PropertyName m_name;
        Object<NilValueHolder> m_value;
    };
}
