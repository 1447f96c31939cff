#pragma once

// View units whose traits or arrays behave in ways the in-memory units never
// do: repeated traits, and an array whose element access delivers nothing.

#include "por/View.h"

#include <cstring>
#include <vector>

namespace Doubles
{
    // Presents another unit's value with a trait list of its own, in the
    // given order, repeats included.
    class ListedTraitsUnit : public Por::View::Unit, public Por::View::Traits
    {
    public:
        ListedTraitsUnit(const Por::View::Unit& value, std::vector<const Por::View::Trait*> traits)
            : m_value(value)
            , m_traits(traits)
        {
        }

        void Accept(Por::View::UnitReader& reader) const override { m_value.Accept(reader); }
        const Por::View::Traits& GetTraits() const override { return *this; }

        void Enumerate(Por::ItemProcessor<const Por::View::Trait>& processor) const override
        {
            for (const Por::View::Trait* trait : m_traits)
                if (processor.Process(*trait))
                    return;
        }

        void Find(const Por::PropertyName& name, Por::ItemProcessor<const Por::View::Trait>& processor) const override
        {
            for (const Por::View::Trait* trait : m_traits)
                if (trait->GetName() == name && processor.Process(*trait))
                    return;
        }

    private:
        const Por::View::Unit& m_value;
        std::vector<const Por::View::Trait*> m_traits;
    };

    // An array unit that claims `size` elements but whose At and Enumerate
    // deliver none.
    class SilentArrayUnit : public Por::View::Unit, public Por::View::ArrayValue, public Por::View::Traits
    {
    public:
        explicit SilentArrayUnit(std::uint32_t size)
            : m_size(size)
        {
        }

        void Accept(Por::View::UnitReader& reader) const override
        {
            reader.Visit(static_cast<const Por::View::ArrayValue&>(*this));
        }
        const Por::View::Traits& GetTraits() const override { return *this; }

        bool IsEmpty() const override { return m_size == 0; }
        std::uint32_t GetSize() const override { return m_size; }
        void Front(Por::ItemProcessor<const Por::View::Unit>&) const override {}
        void Back(Por::ItemProcessor<const Por::View::Unit>&) const override {}
        void At(std::uint32_t, Por::ItemProcessor<const Por::View::Unit>&) const override {}
        void Enumerate(Por::ItemProcessor<const Por::View::Unit>&) const override {}

        void Enumerate(Por::ItemProcessor<const Por::View::Trait>&) const override {}
        void Find(const Por::PropertyName&, Por::ItemProcessor<const Por::View::Trait>&) const override {}

    private:
        std::uint32_t m_size;
    };
}
