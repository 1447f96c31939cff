#pragma once

// View units whose traits or arrays behave in ways the in-memory units never
// do: repeated traits, and an array whose element access delivers nothing;
// and a view that shows an in-memory unit through interfaces of its own.

#include "por/UnitVisitors.h"
#include "por/View.h"

#include <cstring>
#include <memory>
#include <vector>

namespace Doubles
{
    // Presents another unit's value with a trait list of its own, in the
    // given order, repeats included.
    class ListedTraitsUnit : public Por::View::Unit, public Por::View::Traits
    {
    public:
        // The vector is copied but the traits it points to are not. The pointers must be non-null
        // and stay valid for the life of the double, since both walks dereference them.
        ListedTraitsUnit(const Por::View::Unit& value, std::vector<const Por::View::Trait*> traits)
            : m_value(value), m_traits(traits)
        {
        }

        // Only the value of the wrapped unit shows through. Its own traits stay hidden, because
        // GetTraits answers with the list given here.
        void Accept(Por::View::UnitReader& reader) const override { m_value.Accept(reader); }
        const Por::View::Traits& GetTraits() const override { return *this; }

        void Enumerate(Por::ItemProcessor<const Por::View::Trait>& processor) const override
        {
            for (const Por::View::Trait* trait : m_traits)
                if (processor.Process(*trait))
                    return;
        }

        // Does not stop at the first hit: with two traits named X in the list, a processor that
        // returns false is given both, in list order.
        void Find(const Por::PropertyName& name, Por::ItemProcessor<const Por::View::Trait>& processor) const override
        {
            // The name test comes first, so Process runs, and can end the walk, only for a
            // matching trait.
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
        // With size 2 the unit says it is not empty yet never calls a processor; with size 0 its
        // answers agree with an ordinary empty array.
        explicit SilentArrayUnit(std::uint32_t size) : m_size(size) {}

        void Accept(Por::View::UnitReader& reader) const override
        {
            // The object has several bases, and the cast picks the array side, so the reader is
            // told of an array value.
            reader.Visit(static_cast<const Por::View::ArrayValue&>(*this));
        }
        const Por::View::Traits& GetTraits() const override { return *this; }

        bool IsEmpty() const override { return m_size == 0; }
        std::uint32_t GetSize() const override { return m_size; }
        void Front(Por::ItemProcessor<const Por::View::Unit>&) const override {}
        void Back(Por::ItemProcessor<const Por::View::Unit>&) const override {}
        // Nothing is returned or thrown for the missing element. A caller can notice it only by
        // checking whether its processor was called.
        void At(std::uint32_t, Por::ItemProcessor<const Por::View::Unit>&) const override {}
        void Enumerate(Por::ItemProcessor<const Por::View::Unit>&) const override {}

        // Overloads the array's Enumerate by processor type. This one belongs to the trait set,
        // which is empty.
        void Enumerate(Por::ItemProcessor<const Por::View::Trait>&) const override {}
        void Find(const Por::PropertyName&, Por::ItemProcessor<const Por::View::Trait>&) const override {}

    private:
        std::uint32_t m_size;
    };

    // Shows another unit, at every depth, through its own array, composite
    // and trait-set objects, so that operations take their paths for units of
    // any implementation; trait values are shown as they are.
    class ForwardingUnit : public Por::View::Unit, public Por::View::Traits
    {
    public:
        explicit ForwardingUnit(const Por::View::Unit& unit) : m_unit(unit) {}

        void Accept(Por::View::UnitReader& reader) const override
        {
            // The value travels from m_unit to the adaptor, then to the forwarder, and from there
            // to the caller's reader. The forwarder replaces arrays and composites by wrapping
            // objects on the way.
            ValueForwarder forwarder{reader};
            Por::View::Detail::UnitVisitorAdaptor<ValueForwarder> adaptor(forwarder);
            m_unit.Accept(adaptor);
        }
        const Por::View::Traits& GetTraits() const override { return *this; }

        void Enumerate(Por::ItemProcessor<const Por::View::Trait>& processor) const override
        {
            // The wrapped unit's own trait objects reach the processor, so wrapping stops at
            // traits and their values.
            m_unit.GetTraits().Enumerate(processor);
        }
        void Find(const Por::PropertyName& name, Por::ItemProcessor<const Por::View::Trait>& processor) const override
        {
            m_unit.GetTraits().Find(name, processor);
        }

    private:
        // Hands the processor each item shown through its forwarding object.
        template <class Item, class Shown>
        class Wrapper : public Por::ItemProcessor<const Item>
        {
        public:
            explicit Wrapper(Por::ItemProcessor<const Item>& processor) : m_processor(processor) {}
            bool Process(const Item& item) override
            {
                // The wrapping object lives only for this one call. A processor that kept its
                // address would be left with a dangling pointer.
                const Shown shown(item);
                // Passing the answer back lets the caller's processor end the walk of the wrapped
                // collection.
                return m_processor.Process(shown);
            }

        private:
            Por::ItemProcessor<const Item>& m_processor;
        };

        // Keeps the name and wraps the unit. Building the wrapper only stores a reference, so
        // deeper levels are not walked until someone visits them.
        class Property : public Por::View::Property
        {
        public:
            explicit Property(const Por::View::Property& property)
                : m_property(property), m_unit(new ForwardingUnit(property.GetUnit()))
            {
            }
            const Por::PropertyName& GetName() const override { return m_property.GetName(); }
            const Por::View::Unit& GetUnit() const override { return *m_unit; }

        private:
            const Por::View::Property& m_property;
            // Held through a pointer because ForwardingUnit is still incomplete here, inside its
            // own body, and could not be a direct member. Owning it keeps the reference from
            // GetUnit valid as long as this property lives.
            const std::unique_ptr<const ForwardingUnit> m_unit;
        };

        typedef Wrapper<Por::View::Unit, ForwardingUnit> UnitWrapper;
        // The first argument is the view interface and the second the nested class above, which
        // hides the interface's short name in this scope.
        typedef Wrapper<Por::View::Property, Property> PropertyWrapper;

        // Size questions go straight to the wrapped array. Elements pass through UnitWrapper and
        // so arrive as ForwardingUnit objects, which is how the wrapping reaches the next depth.
        class Array : public Por::View::ArrayValue
        {
        public:
            explicit Array(const Por::View::ArrayValue& array) : m_array(array) {}
            bool IsEmpty() const override { return m_array.IsEmpty(); }
            std::uint32_t GetSize() const override { return m_array.GetSize(); }
            void Front(Por::ItemProcessor<const Por::View::Unit>& processor) const override
            {
                UnitWrapper wrapper(processor);
                m_array.Front(wrapper);
            }
            void Back(Por::ItemProcessor<const Por::View::Unit>& processor) const override
            {
                UnitWrapper wrapper(processor);
                m_array.Back(wrapper);
            }
            void At(std::uint32_t index, Por::ItemProcessor<const Por::View::Unit>& processor) const override
            {
                UnitWrapper wrapper(processor);
                m_array.At(index, wrapper);
            }
            void Enumerate(Por::ItemProcessor<const Por::View::Unit>& processor) const override
            {
                UnitWrapper wrapper(processor);
                m_array.Enumerate(wrapper);
            }

        private:
            const Por::View::ArrayValue& m_array;
        };

        class Composite : public Por::View::CompositeValue
        {
        public:
            explicit Composite(const Por::View::CompositeValue& composite) : m_composite(composite) {}
            void Enumerate(Por::ItemProcessor<const Por::View::Property>& processor) const override
            {
                PropertyWrapper wrapper(processor);
                m_composite.Enumerate(wrapper);
            }
            bool Find(
                const Por::PropertyName& name, Por::ItemProcessor<const Por::View::Property>& processor) const override
            {
                PropertyWrapper wrapper(processor);
                // The wrapped composite decides the result, so a missing name is reported just as
                // it would be without the wrapper.
                return m_composite.Find(name, wrapper);
            }

        private:
            const Por::View::CompositeValue& m_composite;
        };

        struct ValueForwarder
        {
            // Takes the remaining kinds of value unchanged. For an argument whose static type is
            // exactly ArrayValue or CompositeValue the plain overloads below win over the
            // template; a more derived static type would land here and go unwrapped.
            template <class Value>
            void operator()(const Value& value)
            {
                reader.Visit(value);
            }
            void operator()(const Por::View::ArrayValue& value)
            {
                // A local is enough because the reader uses it during Visit, but a reader must not
                // keep it afterwards.
                const Array shown(value);
                reader.Visit(shown);
            }
            void operator()(const Por::View::CompositeValue& value)
            {
                const Composite shown(value);
                reader.Visit(shown);
            }

            Por::View::UnitReader& reader;
        };

        const Por::View::Unit& m_unit;
    };
}
