#pragma once

#include "por/Construction.h"
#include "por/UnitLiveness.h"
#include "por/UnitPool.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

// The module's one implementation of the unit interfaces: units held in
// process memory, made by the in-memory factory.
namespace Por
{
    class NilValueHolder final : public Construction::NilValue
    {
    };

    template <class T>
    class ScalarValueHolder final : public Construction::ScalarValue<T>
    {
    public:
        explicit ScalarValueHolder(T value) : m_value(value) {}

        T GetValue() const override { return m_value; }
        void SetValue(T value) override { m_value = value; }

    private:
        T m_value;
    };

    template <class T>
    class ComplexValueHolder final : public Construction::ComplexValue<T>
    {
    public:
        explicit ComplexValueHolder(const T& value) : m_value(value) {}

        const T& GetValue() const override { return m_value; }
        void SetValue(const T& value) override { m_value = value; }

    private:
        T m_value;
    };

    // An error unit holds a chain of its own: it shares no record with the
    // error it was made from. SetValue shares the chain given.
    template <>
    ComplexValueHolder<Common::Error>::ComplexValueHolder(const Common::Error& value);

    class ArrayValueHolder final : public Construction::ArrayValue
    {
    public:
        typedef std::vector<Construction::Unit*> Elements;

        ArrayValueHolder() {}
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

        const Elements& GetElements() const { return m_elements; }
        void Reserve(std::size_t count) { m_elements.reserve(count); }

    private:
        void CheckIndex(std::uint32_t index) const;
        Construction::Unit& First() const;
        Construction::Unit& Last() const;
        void InsertOwned(Elements::iterator position, std::auto_ptr<Construction::Unit>& unit);

        Elements m_elements;
    };

    class CompositeValueHolder final : public Construction::CompositeValue
    {
    public:
        typedef std::vector<Construction::Property*> Properties;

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

        // In name order, no name twice.
        const Properties& GetProperties() const { return m_properties; }
        void Reserve(std::size_t count) { m_properties.reserve(count); }
        // For copies made in the order of a holder's own properties: each
        // name follows the last, so no search is needed.
        void AppendInOrder(std::auto_ptr<Construction::Property> property);

    private:
        static const std::size_t kScannedProperties = 8;

        Construction::Property* Lookup(const PropertyName& name) const;
        std::size_t LowerBound(const PropertyName& name) const;
        bool HoldsAt(std::size_t position, const PropertyName& name) const;

        Properties m_properties;
        mutable std::atomic<std::uint32_t> m_nextHint;
    };

    class TraitsHolder final : public Construction::Traits
    {
    public:
        TraitsHolder() {}
        // Inline: most units carry no traits and leave nothing to delete.
        ~TraitsHolder() override
        {
            if (!m_traits.empty())
                DeleteTraits();
        }

        void Enumerate(ItemProcessor<const View::Trait>& processor) const override;
        void Find(const PropertyName& name, ItemProcessor<const View::Trait>& processor) const override;
        void Add(std::auto_ptr<View::Trait> trait) override;
        void Remove(const PropertyName& name) override;

        bool IsEmpty() const { return m_traits.empty(); }

        typedef std::vector<View::Trait*> TraitList;

        // In trait order (name, then value), no trait twice.
        const TraitList& GetTraits() const { return m_traits; }
        void Reserve(std::size_t count) { m_traits.reserve(count); }
        // For copies made in the order of a holder's own traits: each trait
        // follows the last, so no search is needed.
        void AppendInOrder(std::auto_ptr<View::Trait> trait);

    private:
        void DeleteTraits();

        TraitList m_traits;
    };

    // The in-memory object behind an interface reference, or null for any other
    // implementation; lets operations over two in-memory containers read them
    // directly instead of through item processors.
    template <class Holder, class Interface>
    const Holder* AsInMemory(const Interface& object)
    {
        return &typeid(object) == &typeid(Holder) ? static_cast<const Holder*>(&object) : nullptr;
    }

    template <class Holder, class Interface>
    Holder* AsInMemory(Interface& object)
    {
        return &typeid(object) == &typeid(Holder) ? static_cast<Holder*>(&object) : nullptr;
    }

    template <class Holder>
    class Object final : public Construction::Unit
    {
    public:
        typedef Holder HolderType;

        Object() : m_holder(), m_traits() {}

        template <class Value>
        explicit Object(const Value& value) : m_holder(value), m_traits()
        {
        }

        ~Object() override { Detail::NoteUnitGone(this); }

        POR_POOLED_ALLOCATION

        void Accept(View::UnitReader& reader) const override { reader.Visit(m_holder); }
        const View::Traits& GetTraits() const override { return m_traits; }
        void Accept(Modification::UnitWriter& writer) override { writer.Visit(m_holder); }
        void Accept(Construction::UnitBuilder& builder) override { builder.Visit(m_holder); }
        Construction::Traits& GetTraits() override { return m_traits; }

        const Holder& GetHolder() const { return m_holder; }
        Holder& GetHolder() { return m_holder; }
        const TraitsHolder& GetTraitsHolder() const { return m_traits; }

    private:
        // Declared in this order so that the traits die before the value.
        Holder m_holder;
        TraitsHolder m_traits;
    };

    // For a value interface of either layer, the in-memory object holding a
    // value of that kind and the kind's view interface.
    template <class Value>
    struct InMemoryKind;

#define POR_IN_MEMORY_KINDS(Layer) \
    template <> \
    struct InMemoryKind<Layer::NilValue> \
    { \
        typedef Object<NilValueHolder> Unit; \
        typedef View::NilValue ViewValue; \
    }; \
    template <class T> \
    struct InMemoryKind<Layer::ScalarValue<T>> \
    { \
        typedef Object<ScalarValueHolder<T>> Unit; \
        typedef View::ScalarValue<T> ViewValue; \
    }; \
    template <class T> \
    struct InMemoryKind<Layer::ComplexValue<T>> \
    { \
        typedef Object<ComplexValueHolder<T>> Unit; \
        typedef View::ComplexValue<T> ViewValue; \
    }; \
    template <> \
    struct InMemoryKind<Layer::ArrayValue> \
    { \
        typedef Object<ArrayValueHolder> Unit; \
        typedef View::ArrayValue ViewValue; \
    }; \
    template <> \
    struct InMemoryKind<Layer::CompositeValue> \
    { \
        typedef Object<CompositeValueHolder> Unit; \
        typedef View::CompositeValue ViewValue; \
    };
    POR_IN_MEMORY_KINDS(View)
    POR_IN_MEMORY_KINDS(Modification)
#undef POR_IN_MEMORY_KINDS

    // The in-memory unit of each kind index.
    template <std::uint32_t Kind>
    struct InMemoryUnitOfKind;

#define POR_IN_MEMORY_UNIT_OF_KIND(Index, Holder) \
    template <> \
    struct InMemoryUnitOfKind<Index> \
    { \
        typedef Object<Holder> Type; \
    };
#define POR_IN_MEMORY_SCALAR_UNIT(Type) POR_IN_MEMORY_UNIT_OF_KIND(ValueKindOf<Type>::value, ScalarValueHolder<Type>)
#define POR_IN_MEMORY_COMPLEX_UNIT(Type) POR_IN_MEMORY_UNIT_OF_KIND(ValueKindOf<Type>::value, ComplexValueHolder<Type>)
    POR_IN_MEMORY_UNIT_OF_KIND(Kind::Nil, NilValueHolder)
    POR_FOR_EACH_SCALAR_TYPE(POR_IN_MEMORY_SCALAR_UNIT)
    POR_FOR_EACH_COMPLEX_TYPE(POR_IN_MEMORY_COMPLEX_UNIT)
    POR_IN_MEMORY_UNIT_OF_KIND(Kind::Array, ArrayValueHolder)
    POR_IN_MEMORY_UNIT_OF_KIND(Kind::Composite, CompositeValueHolder)
#undef POR_IN_MEMORY_SCALAR_UNIT
#undef POR_IN_MEMORY_COMPLEX_UNIT
#undef POR_IN_MEMORY_UNIT_OF_KIND

    namespace Detail
    {
        // The in-memory unit types by the address of their type information,
        // in an open-addressed table filled while the module starts. Until
        // then every lookup misses, and callers take the general path.
        struct InMemoryKindEntry
        {
            const std::type_info* type;
            std::uint32_t kind;
        };

        const std::uint32_t kInMemoryKindSlots = 64;
        extern InMemoryKindEntry g_inMemoryKinds[kInMemoryKindSlots];

        inline std::uint32_t InMemoryKindSlot(const std::type_info* type)
        {
            const std::uint32_t address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(type) >> 2);
            return (address * 2654435761U) >> 26;
        }
    }

    // The kind index of an in-memory unit read off its type, without a
    // visit; Kind::None for any other implementation.
    inline std::uint32_t InMemoryKindOf(const View::Unit& unit)
    {
        const std::type_info* const type = &typeid(unit);
        for (std::uint32_t slot = Detail::InMemoryKindSlot(type);; slot = (slot + 1) % Detail::kInMemoryKindSlots)
        {
            const Detail::InMemoryKindEntry& entry = Detail::g_inMemoryKinds[slot];
            if (entry.type == type)
                return entry.kind;
            if (!entry.type)
                return Kind::None;
        }
    }

    // Calls `function` with the two units at the in-memory type of `kind`;
    // both must be in-memory units of that kind. Inline, so that the walks
    // over in-memory containers make no call per item.
    template <class Function>
    [[gnu::always_inline]] inline void ApplyToInMemoryPair(
        std::uint32_t kind, const View::Unit& left, const View::Unit& right, Function& function)
    {
        switch (kind)
        {
#define POR_IN_MEMORY_PAIR_CASE(Index) \
    case Index: \
        function(static_cast<const InMemoryUnitOfKind<Index>::Type&>(left), \
            static_cast<const InMemoryUnitOfKind<Index>::Type&>(right)); \
        return;
            POR_IN_MEMORY_PAIR_CASE(0)
            POR_IN_MEMORY_PAIR_CASE(1)
            POR_IN_MEMORY_PAIR_CASE(2)
            POR_IN_MEMORY_PAIR_CASE(3)
            POR_IN_MEMORY_PAIR_CASE(4)
            POR_IN_MEMORY_PAIR_CASE(5)
            POR_IN_MEMORY_PAIR_CASE(6)
            POR_IN_MEMORY_PAIR_CASE(7)
            POR_IN_MEMORY_PAIR_CASE(8)
            POR_IN_MEMORY_PAIR_CASE(9)
            POR_IN_MEMORY_PAIR_CASE(10)
            POR_IN_MEMORY_PAIR_CASE(11)
            POR_IN_MEMORY_PAIR_CASE(12)
            POR_IN_MEMORY_PAIR_CASE(13)
            POR_IN_MEMORY_PAIR_CASE(14)
            POR_IN_MEMORY_PAIR_CASE(15)
            POR_IN_MEMORY_PAIR_CASE(16)
#undef POR_IN_MEMORY_PAIR_CASE
        }
    }

    // The same for one unit.
    template <class Function>
    void ApplyToInMemory(std::uint32_t kind, const View::Unit& unit, Function& function)
    {
        switch (kind)
        {
#define POR_IN_MEMORY_CASE(Index) \
    case Index: \
        function(static_cast<const InMemoryUnitOfKind<Index>::Type&>(unit)); \
        return;
            POR_IN_MEMORY_CASE(0)
            POR_IN_MEMORY_CASE(1)
            POR_IN_MEMORY_CASE(2)
            POR_IN_MEMORY_CASE(3)
            POR_IN_MEMORY_CASE(4)
            POR_IN_MEMORY_CASE(5)
            POR_IN_MEMORY_CASE(6)
            POR_IN_MEMORY_CASE(7)
            POR_IN_MEMORY_CASE(8)
            POR_IN_MEMORY_CASE(9)
            POR_IN_MEMORY_CASE(10)
            POR_IN_MEMORY_CASE(11)
            POR_IN_MEMORY_CASE(12)
            POR_IN_MEMORY_CASE(13)
            POR_IN_MEMORY_CASE(14)
            POR_IN_MEMORY_CASE(15)
            POR_IN_MEMORY_CASE(16)
#undef POR_IN_MEMORY_CASE
        }
    }

    class PropertyHolder final : public Construction::Property
    {
    public:
        PropertyHolder(const PropertyName& name, std::auto_ptr<Construction::Unit> unit);
        ~PropertyHolder() override;

        POR_POOLED_ALLOCATION

        const PropertyName& GetName() const override { return m_name; }
        const View::Unit& GetUnit() const override { return *m_unit; }
        Construction::Unit& GetUnit() override { return *m_unit; }

    private:
        PropertyName m_name;
        Construction::Unit* m_unit;
    };

    // The name and the unit of a property, read without a virtual call from
    // an in-memory one: the walks over two composites ask for them several
    // times per pair.
    inline const PropertyName& NameOfProperty(const View::Property& property)
    {
        const PropertyHolder* const holder = AsInMemory<PropertyHolder>(property);
        return holder ? holder->GetName() : property.GetName();
    }

    inline const View::Unit& UnitOfProperty(const View::Property& property)
    {
        const PropertyHolder* const holder = AsInMemory<PropertyHolder>(property);
        return holder ? holder->GetUnit() : property.GetUnit();
    }

    class TraitHolder : public View::Trait
    {
    public:
        TraitHolder(const PropertyName& name, std::auto_ptr<Construction::Unit> value);
        ~TraitHolder() override;

        POR_POOLED_ALLOCATION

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

        POR_POOLED_ALLOCATION

        const PropertyName& GetName() const override;
        const View::Unit& GetValue() const override;

    private:
        PropertyName m_name;
        Object<NilValueHolder> m_value;
    };
}
