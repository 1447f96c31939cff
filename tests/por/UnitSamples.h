/*
 * Builds unit trees in one nested expression, such as Arr(Val(1U), Nil()), on top of the default
 * unit factory. Units and properties travel as auto_ptr by value: a call takes over what it is
 * given, and a named pointer passed in is null afterwards. Arrays and composites are filled by
 * visitors that the unit accepts. Further helpers look inside a finished unit or make the creation
 * of a composite fail.
 */
#pragma once

// Terse builders of sample units for the tests of the object representation.

#include "por/InMemoryUnitFactory.h"
#include "por/TypedAccess.h"
#include "por/UnitUtilities.h"
#include "por/UnitVisitors.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace Samples
{
    typedef std::auto_ptr<Por::Construction::Unit> UnitPtr;
    typedef std::auto_ptr<Por::Construction::Property> PropertyPtr;

    inline Por::Construction::UnitFactory& Factory() { return Por::Construction::GetDefaultUnitFactory(); }

    inline UnitPtr Nil() { return Factory().CreateNil(); }

    // The argument's type picks the CreateValue overload and with it the kind of unit, so a
    // literal's suffix matters: 1U and 1ULL give different kinds.
    template <class T>
    UnitPtr Val(const T& value)
    {
        return Factory().CreateValue(value);
    }

    inline UnitPtr Str(const Common::WString& text) { return Factory().CreateValue(text); }

    inline UnitPtr Err(std::uint32_t code, const char* message = "")
    {
        return Factory().CreateValue(Common::Error(0x1234, code, message));
    }

    // Refers to the caller's pointer, so PushBack takes the element out of Append's parameter. For
    // a unit that is no array this overload is not called, and the element is freed when Append
    // returns.
    class ArrayFiller : public Por::Construction::NullVisitor
    {
    public:
        using Por::Construction::NullVisitor::Visit;
        explicit ArrayFiller(UnitPtr& element) : m_element(element) {}
        void Visit(Por::Construction::ArrayValue& array) override { array.PushBack(m_element); }

    private:
        UnitPtr& m_element;
    };

    class CompositeFiller : public Por::Construction::NullVisitor
    {
    public:
        using Por::Construction::NullVisitor::Visit;
        explicit CompositeFiller(PropertyPtr& property) : m_property(property) {}
        void Visit(Por::Construction::CompositeValue& composite) override { composite.Add(m_property); }

    private:
        PropertyPtr& m_property;
    };

    inline void Append(Por::Construction::Unit& array, UnitPtr element)
    {
        ArrayFiller filler(element);
        array.Accept(filler);
    }

    inline PropertyPtr Prop(const Por::PropertyName& name, UnitPtr unit)
    {
        return Factory().CreateProperty(name, unit);
    }

    inline void AddProperty(Por::Construction::Unit& composite, PropertyPtr property)
    {
        CompositeFiller filler(property);
        composite.Accept(filler);
    }

    template <class... Elements>
    UnitPtr Arr(Elements... elements)
    {
        UnitPtr array(Factory().CreateArray());
        // A braced list is evaluated from left to right, which puts the elements into the array in
        // argument order. The leading 0 keeps the list from being empty when Arr() is called
        // without arguments.
        int unused[] = {0, (Append(*array, elements), 0)...};
        (void)unused;
        return array;
    }

    template <class... Properties>
    UnitPtr Comp(Properties... properties)
    {
        UnitPtr composite(Factory().CreateComposite());
        int unused[] = {0, (AddProperty(*composite, properties), 0)...};
        (void)unused;
        return composite;
    }

    // The unit `depth` levels down, in arrays of one element each.
    inline UnitPtr InArrays(UnitPtr unit, std::uint32_t depth)
    {
        // Each round hands the unit to a new array and takes that array back: depth 2 turns u into
        // [[u]], and depth 0 returns u itself.
        for (std::uint32_t level = 0; level < depth; ++level)
            unit = Arr(unit);
        return unit;
    }

    // Adds a trait to the unit and hands the unit on.
    inline UnitPtr With(UnitPtr unit, const Por::PropertyName& name, UnitPtr value)
    {
        unit->GetTraits().Add(Factory().CreateTrait(name, value));
        return unit;
    }

    // The array or composite value of a unit; any other kind is a broken test.
    template <class Value>
    Value& ValueOf(Por::Construction::Unit& unit)
    {
        Por::Util::Detail::UnitValueCastVisitor<Value, Por::Construction::NullVisitor> cast;
        unit.Accept(cast);
        // The result is null when the visit met another kind of unit, so it has to be checked
        // before it is dereferenced.
        if (!cast.GetResult())
            throw std::logic_error("the sample unit is of another kind");
        return *cast.GetResult();
    }

    inline Por::Construction::ArrayValue& ArrayOf(Por::Construction::Unit& unit)
    {
        return ValueOf<Por::Construction::ArrayValue>(unit);
    }

    inline Por::Construction::CompositeValue& CompositeOf(Por::Construction::Unit& unit)
    {
        return ValueOf<Por::Construction::CompositeValue>(unit);
    }

    // The property names of a composite in enumeration order.
    inline std::vector<std::string> PropertyNames(const Por::View::Unit& unit)
    {
        class Collector : public Por::ItemProcessor<const Por::View::Property>
        {
        public:
            bool Process(const Por::View::Property& property) override
            {
                names.push_back(property.GetName().GetText());
                // False lets the enumeration go on to the next property.
                return false;
            }
            std::vector<std::string> names;
        };
        Collector collector;
        Por::Util::EnumerateProperties(unit, collector);
        return collector.names;
    }

    // Counts composites, and throws at a chosen one.
    class CompositeCountingFactory : public Por::Construction::InMemoryUnitFactory
    {
    public:
        using Por::Construction::InMemoryUnitFactory::CreateValue;

        // The default of 0 is never met by the count, which is already 1 when the first call
        // compares it.
        explicit CompositeCountingFactory(int failAt = 0) : m_failAt(failAt) {}

        UnitPtr CreateComposite() override
        {
            // The failing call is counted too: with failAt 2 the first call succeeds, the second
            // throws, and the third succeeds again.
            if (++composites == m_failAt)
                throw std::bad_alloc();
            return InMemoryUnitFactory::CreateComposite();
        }

        int composites = 0;

    private:
        int m_failAt;
    };
}
