#include "por/InMemoryUnits.h"

#include "common/ErrorChain.h"
#include "common/MessageCatalogue.h"
#include "por/InMemoryUnitFactory.h"
#include "por/ModuleError.h"
#include "por/UnitCopy.h"
#include "por/ops/UnitOrdering.h"

#include <algorithm>

namespace Por
{
    namespace
    {
        const std::uint64_t kNullPropertyUnitTag = 0x8EFE7E9C26B66DB4ULL;
        const std::uint64_t kNullTraitValueTag = 0x745F8494F2497F11ULL;
        const std::uint64_t kNullTraitTag = 0x5CD0989439B91C3DULL;
        const std::uint64_t kNullCompositePropertyTag = 0xFFB2C315D03A8F4CULL;
        const std::uint64_t kIndexOutOfRangeTag = 0x1D3B96EA4085BF2CULL;
        const std::uint64_t kNullArrayElementTag = 0x1D3B96EA4085BF31ULL;
        const std::uint64_t kEmptyArrayEndTag = 0x1D3B96EA4085BF36ULL;

        [[noreturn]] void ThrowNullUnit(std::uint64_t lineTag)
        {
            ThrowModuleError(lineTag, kNullUnitCode, Common::Msg::PorNullUnit);
        }

        // Hands the items to the processor until it asks to stop.
        template <class Iterator, class Item>
        void ProcessUntilStopped(Iterator first, Iterator last, ItemProcessor<Item>& processor)
        {
            for (; first != last; ++first)
                if (processor.Process(**first))
                    return;
        }

        // Deep copy of a unit made by a factory of its own, for the copying
        // insertions of the modification layer.
        std::auto_ptr<Construction::Unit> CopyForInsertion(const View::Unit& unit)
        {
            std::auto_ptr<Construction::UnitFactory> factory(Construction::InMemoryUnitFactory::Create());
            return Util::CopyUnit(unit, *factory);
        }

        // Set order of traits: by name, then by the value order.
        int CompareTraitOrder(const View::Trait& left, const View::Trait& right)
        {
            const int byName = CompareNames(left.GetName(), right.GetName());
            return byName != 0 ? byName : Util::CompareUnits(left.GetValue(), right.GetValue());
        }
    }

    namespace Detail
    {
        InMemoryKindEntry g_inMemoryKinds[kInMemoryKindSlots];

        namespace
        {
            struct InMemoryKindsFiller
            {
                InMemoryKindsFiller();
            } g_inMemoryKindsFiller;

            InMemoryKindsFiller::InMemoryKindsFiller()
            {
#define POR_IN_MEMORY_TYPE(Index) &typeid(InMemoryUnitOfKind<Index>::Type),
                const std::type_info* const types[] = {POR_IN_MEMORY_TYPE(0) POR_IN_MEMORY_TYPE(1) POR_IN_MEMORY_TYPE(2)
                        POR_IN_MEMORY_TYPE(3) POR_IN_MEMORY_TYPE(4) POR_IN_MEMORY_TYPE(5) POR_IN_MEMORY_TYPE(6)
                            POR_IN_MEMORY_TYPE(7) POR_IN_MEMORY_TYPE(8) POR_IN_MEMORY_TYPE(9) POR_IN_MEMORY_TYPE(10)
                                POR_IN_MEMORY_TYPE(11) POR_IN_MEMORY_TYPE(12) POR_IN_MEMORY_TYPE(13)
                                    POR_IN_MEMORY_TYPE(14) POR_IN_MEMORY_TYPE(15) POR_IN_MEMORY_TYPE(16)};
#undef POR_IN_MEMORY_TYPE
                static_assert(sizeof types / sizeof types[0] == Kind::None, "one type per kind");
                for (std::uint32_t kind = 0; kind < Kind::None; ++kind)
                {
                    std::uint32_t slot = InMemoryKindSlot(types[kind]);
                    while (g_inMemoryKinds[slot].type)
                        slot = (slot + 1) % kInMemoryKindSlots;
                    g_inMemoryKinds[slot].kind = kind;
                    g_inMemoryKinds[slot].type = types[kind];
                }
            }
        }
    }

    // Error units.

    template <>
    ComplexValueHolder<Common::Error>::ComplexValueHolder(const Common::Error& value) : m_value()
    {
        if (value.IsEmpty())
            return;
        std::uint32_t length = 0;
        const std::unique_ptr<std::uint8_t[]> bytes(Common::WriteErrorChain(value, length));
        Common::ReadErrorChain(m_value, bytes.get(), length);
    }

    // Arrays.

    ArrayValueHolder::~ArrayValueHolder() { Clear(); }

    bool ArrayValueHolder::IsEmpty() const { return m_elements.empty(); }

    std::uint32_t ArrayValueHolder::GetSize() const { return static_cast<std::uint32_t>(m_elements.size()); }

    void ArrayValueHolder::CheckIndex(std::uint32_t index) const
    {
        if (index >= m_elements.size())
            ThrowModuleError(kIndexOutOfRangeTag, kOutOfRangeCode, Common::Msg::PorOutOfRange);
    }

    // Front and Back of an empty array fail like an index out of range.
    Construction::Unit& ArrayValueHolder::First() const
    {
        if (m_elements.empty())
            ThrowModuleError(kEmptyArrayEndTag, kOutOfRangeCode, Common::Msg::PorOutOfRange);
        return *m_elements.front();
    }

    Construction::Unit& ArrayValueHolder::Last() const
    {
        if (m_elements.empty())
            ThrowModuleError(kEmptyArrayEndTag, kOutOfRangeCode, Common::Msg::PorOutOfRange);
        return *m_elements.back();
    }

    void ArrayValueHolder::Front(ItemProcessor<const View::Unit>& processor) const { processor.Process(First()); }
    void ArrayValueHolder::Back(ItemProcessor<const View::Unit>& processor) const { processor.Process(Last()); }
    void ArrayValueHolder::Front(ItemProcessor<Modification::Unit>& processor) { processor.Process(First()); }
    void ArrayValueHolder::Back(ItemProcessor<Modification::Unit>& processor) { processor.Process(Last()); }
    void ArrayValueHolder::Front(ItemProcessor<Construction::Unit>& processor) { processor.Process(First()); }
    void ArrayValueHolder::Back(ItemProcessor<Construction::Unit>& processor) { processor.Process(Last()); }

    void ArrayValueHolder::At(std::uint32_t index, ItemProcessor<const View::Unit>& processor) const
    {
        CheckIndex(index);
        processor.Process(*m_elements[index]);
    }

    void ArrayValueHolder::At(std::uint32_t index, ItemProcessor<Modification::Unit>& processor)
    {
        CheckIndex(index);
        processor.Process(*m_elements[index]);
    }

    void ArrayValueHolder::At(std::uint32_t index, ItemProcessor<Construction::Unit>& processor)
    {
        CheckIndex(index);
        processor.Process(*m_elements[index]);
    }

    void ArrayValueHolder::Enumerate(ItemProcessor<const View::Unit>& processor) const
    {
        ProcessUntilStopped(m_elements.begin(), m_elements.end(), processor);
    }

    void ArrayValueHolder::Enumerate(ItemProcessor<Modification::Unit>& processor)
    {
        ProcessUntilStopped(m_elements.begin(), m_elements.end(), processor);
    }

    void ArrayValueHolder::Enumerate(ItemProcessor<Construction::Unit>& processor)
    {
        ProcessUntilStopped(m_elements.begin(), m_elements.end(), processor);
    }

    void ArrayValueHolder::Clear()
    {
        for (Construction::Unit* element : m_elements)
            delete element;
        m_elements.clear();
    }

    void ArrayValueHolder::Erase(std::uint32_t index)
    {
        CheckIndex(index);
        delete m_elements[index];
        m_elements.erase(m_elements.begin() + index);
    }

    void ArrayValueHolder::PopBack()
    {
        if (m_elements.empty())
            return;
        delete m_elements.back();
        m_elements.pop_back();
    }

    void ArrayValueHolder::PopFront()
    {
        if (m_elements.empty())
            return;
        delete m_elements.front();
        m_elements.erase(m_elements.begin());
    }

    void ArrayValueHolder::InsertOwned(Elements::iterator position, std::auto_ptr<Construction::Unit>& unit)
    {
        if (!unit.get())
            ThrowNullUnit(kNullArrayElementTag);
        m_elements.insert(position, unit.get());
        unit.release();
    }

    void ArrayValueHolder::Insert(std::uint32_t index, std::auto_ptr<Construction::Unit> unit)
    {
        CheckIndex(index);
        InsertOwned(m_elements.begin() + index, unit);
    }

    void ArrayValueHolder::PushBack(std::auto_ptr<Construction::Unit> unit) { InsertOwned(m_elements.end(), unit); }

    void ArrayValueHolder::PushFront(std::auto_ptr<Construction::Unit> unit) { InsertOwned(m_elements.begin(), unit); }

    void ArrayValueHolder::Insert(std::uint32_t index, const View::Unit& unit)
    {
        CheckIndex(index);
        std::auto_ptr<Construction::Unit> copy(CopyForInsertion(unit));
        InsertOwned(m_elements.begin() + index, copy);
    }

    void ArrayValueHolder::PushBack(const View::Unit& unit)
    {
        std::auto_ptr<Construction::Unit> copy(CopyForInsertion(unit));
        InsertOwned(m_elements.end(), copy);
    }

    void ArrayValueHolder::PushFront(const View::Unit& unit)
    {
        std::auto_ptr<Construction::Unit> copy(CopyForInsertion(unit));
        InsertOwned(m_elements.begin(), copy);
    }

    // Composites.

    CompositeValueHolder::CompositeValueHolder() : m_nextHint(0) {}

    CompositeValueHolder::~CompositeValueHolder()
    {
        for (Construction::Property* property : m_properties)
            delete property;
    }

    std::size_t CompositeValueHolder::LowerBound(const PropertyName& name) const
    {
        // Composites are mostly built and copied in name order.
        if (m_properties.empty() || CompareNames(m_properties.back()->GetName(), name) < 0)
            return m_properties.size();
        return std::lower_bound(m_properties.begin(), m_properties.end(), name,
                   [](const Construction::Property* property, const PropertyName& wanted) {
                       return CompareNames(property->GetName(), wanted) < 0;
                   }) -
            m_properties.begin();
    }

    bool CompositeValueHolder::HoldsAt(std::size_t position, const PropertyName& name) const
    {
        return position < m_properties.size() && CompareNames(m_properties[position]->GetName(), name) == 0;
    }

    // Walks over two composites look names up in name order, so the place
    // after the last hit is tried before the binary search. The hint is
    // atomic because concurrent readers are allowed; any value is harmless.
    Construction::Property* CompositeValueHolder::Lookup(const PropertyName& name) const
    {
        const std::size_t next = m_nextHint.load(std::memory_order_relaxed);
        const std::size_t size = m_properties.size();
        std::size_t position = size;
        // Names copied from one literal share its text, so equal pointers
        // find most names without comparing bytes; a small composite is
        // scanned for one before the search.
        const char* const text = name.GetText();
        if (next < size && m_properties[next]->GetName().GetText() == text)
            position = next;
        else if (size <= kScannedProperties)
        {
            for (std::size_t index = 0; index < size; ++index)
            {
                if (m_properties[index]->GetName().GetText() == text)
                {
                    position = index;
                    break;
                }
            }
        }
        if (position == size)
        {
            position = HoldsAt(next, name) ? next : LowerBound(name);
            if (!HoldsAt(position, name))
                return nullptr;
        }
        // Left alone when right, so that readers do not dirty the composite.
        if (position + 1 != next)
            m_nextHint.store(static_cast<std::uint32_t>(position + 1), std::memory_order_relaxed);
        return m_properties[position];
    }

    void CompositeValueHolder::Enumerate(ItemProcessor<const View::Property>& processor) const
    {
        ProcessUntilStopped(m_properties.begin(), m_properties.end(), processor);
    }

    void CompositeValueHolder::Enumerate(ItemProcessor<Modification::Property>& processor)
    {
        ProcessUntilStopped(m_properties.begin(), m_properties.end(), processor);
    }

    void CompositeValueHolder::Enumerate(ItemProcessor<Construction::Property>& processor)
    {
        ProcessUntilStopped(m_properties.begin(), m_properties.end(), processor);
    }

    bool CompositeValueHolder::Find(const PropertyName& name, ItemProcessor<const View::Property>& processor) const
    {
        const Construction::Property* property = Lookup(name);
        if (!property)
            return false;
        processor.Process(*property);
        return true;
    }

    bool CompositeValueHolder::Find(const PropertyName& name, ItemProcessor<Modification::Property>& processor)
    {
        Construction::Property* property = Lookup(name);
        if (!property)
            return false;
        processor.Process(*property);
        return true;
    }

    bool CompositeValueHolder::Find(const PropertyName& name, ItemProcessor<Construction::Property>& processor)
    {
        Construction::Property* property = Lookup(name);
        if (!property)
            return false;
        processor.Process(*property);
        return true;
    }

    void CompositeValueHolder::Add(std::auto_ptr<Construction::Property> property)
    {
        if (!property.get())
            ThrowNullUnit(kNullCompositePropertyTag);
        const std::size_t position = LowerBound(property->GetName());
        if (HoldsAt(position, property->GetName()))
        {
            delete m_properties[position];
            m_properties[position] = property.release();
            return;
        }
        m_properties.insert(m_properties.begin() + position, property.get());
        property.release();
    }

    void CompositeValueHolder::AppendInOrder(std::auto_ptr<Construction::Property> property)
    {
        if (!property.get())
            ThrowNullUnit(kNullCompositePropertyTag);
        m_properties.push_back(property.get());
        property.release();
    }

    void CompositeValueHolder::Remove(const PropertyName& name)
    {
        const std::size_t position = LowerBound(name);
        if (!HoldsAt(position, name))
            return;
        delete m_properties[position];
        m_properties.erase(m_properties.begin() + position);
    }

    // Trait sets.

    namespace
    {
        typedef std::vector<View::Trait*>::const_iterator TraitIterator;

        std::pair<TraitIterator, TraitIterator> NameRange(
            const std::vector<View::Trait*>& traits, const PropertyName& name)
        {
            const TraitIterator first = std::lower_bound(
                traits.begin(), traits.end(), name, [](const View::Trait* trait, const PropertyName& wanted) {
                    return CompareNames(trait->GetName(), wanted) < 0;
                });
            TraitIterator last = first;
            while (last != traits.end() && CompareNames((*last)->GetName(), name) == 0)
                ++last;
            return std::make_pair(first, last);
        }
    }

    void TraitsHolder::DeleteTraits()
    {
        for (View::Trait* trait : m_traits)
            delete trait;
    }

    void TraitsHolder::Enumerate(ItemProcessor<const View::Trait>& processor) const
    {
        ProcessUntilStopped(m_traits.begin(), m_traits.end(), processor);
    }

    void TraitsHolder::Find(const PropertyName& name, ItemProcessor<const View::Trait>& processor) const
    {
        const std::pair<TraitIterator, TraitIterator> range = NameRange(m_traits, name);
        ProcessUntilStopped(range.first, range.second, processor);
    }

    void TraitsHolder::Add(std::auto_ptr<View::Trait> trait)
    {
        if (!trait.get())
            ThrowNullUnit(kNullTraitTag);
        const View::Trait& added = *trait;
        const TraitIterator position = std::lower_bound(
            m_traits.begin(), m_traits.end(), &added, [](const View::Trait* present, const View::Trait* wanted) {
                return CompareTraitOrder(*present, *wanted) < 0;
            });
        if (position != m_traits.end() && CompareTraitOrder(**position, added) == 0)
            return;
        m_traits.insert(position, trait.get());
        trait.release();
    }

    void TraitsHolder::AppendInOrder(std::auto_ptr<View::Trait> trait)
    {
        if (!trait.get())
            ThrowNullUnit(kNullTraitTag);
        m_traits.push_back(trait.get());
        trait.release();
    }

    void TraitsHolder::Remove(const PropertyName& name)
    {
        const std::pair<TraitIterator, TraitIterator> range = NameRange(m_traits, name);
        for (TraitIterator it = range.first; it != range.second; ++it)
            delete *it;
        m_traits.erase(range.first, range.second);
    }

    // Properties and traits.

    PropertyHolder::PropertyHolder(const PropertyName& name, std::auto_ptr<Construction::Unit> unit)
        : m_name(name), m_unit(unit.get())
    {
        if (!m_unit)
            ThrowNullUnit(kNullPropertyUnitTag);
        unit.release();
    }

    PropertyHolder::~PropertyHolder() { delete m_unit; }

    TraitHolder::TraitHolder(const PropertyName& name, std::auto_ptr<Construction::Unit> value)
        : m_name(name), m_value(value.get())
    {
        if (!m_value)
            ThrowNullUnit(kNullTraitValueTag);
        value.release();
    }

    TraitHolder::~TraitHolder() { delete m_value; }

    const PropertyName& TraitHolder::GetName() const { return m_name; }
    const View::Unit& TraitHolder::GetValue() const { return *m_value; }

    NilTraitHolder::NilTraitHolder(const PropertyName& name) : m_name(name), m_value() {}

    const PropertyName& NilTraitHolder::GetName() const { return m_name; }
    const View::Unit& NilTraitHolder::GetValue() const { return m_value; }
}
