#pragma once

#include "por/Modification.h"

#include <memory>

// The layer of units under construction: owning insertions of members,
// traits and properties.
namespace Por
{
    namespace Construction
    {
        class Unit;
        class Property;
        class UnitBuilder;

        class NilValue : public Modification::NilValue
        {
        };

        template <class T>
        class ScalarValue : public Modification::ScalarValue<T>
        {
        };

        template <class T>
        class ComplexValue : public Modification::ComplexValue<T>
        {
        };

        class ArrayValue : public Modification::ArrayValue
        {
        public:
            using Modification::ArrayValue::At;
            using Modification::ArrayValue::Back;
            using Modification::ArrayValue::Enumerate;
            using Modification::ArrayValue::Front;
            using Modification::ArrayValue::Insert;
            using Modification::ArrayValue::PushBack;
            using Modification::ArrayValue::PushFront;

            virtual void Insert(std::uint32_t index, std::auto_ptr<Unit> unit) = 0;
            virtual void Front(ItemProcessor<Unit>& processor) = 0;
            virtual void Back(ItemProcessor<Unit>& processor) = 0;
            virtual void PushBack(std::auto_ptr<Unit> unit) = 0;
            virtual void PushFront(std::auto_ptr<Unit> unit) = 0;
            virtual void At(std::uint32_t index, ItemProcessor<Unit>& processor) = 0;
            virtual void Enumerate(ItemProcessor<Unit>& processor) = 0;
        };

        class CompositeValue : public Modification::CompositeValue
        {
        public:
            using Modification::CompositeValue::Enumerate;
            using Modification::CompositeValue::Find;

            virtual void Enumerate(ItemProcessor<Property>& processor) = 0;
            virtual bool Find(const PropertyName& name, ItemProcessor<Property>& processor) = 0;
            // A property of the same name is destroyed and replaced in place.
            virtual void Add(std::auto_ptr<Property> property) = 0;
            virtual void Remove(const PropertyName& name) = 0;
        };

        class Traits : public Modification::Traits
        {
        public:
            // A trait equal in name and value to one in the set is not
            // inserted; it is destroyed with the argument.
            virtual void Add(std::auto_ptr<View::Trait> trait) = 0;
            // Removes every trait of the name.
            virtual void Remove(const PropertyName& name) = 0;
        };

        class Unit : public Modification::Unit
        {
        public:
            using Modification::Unit::Accept;
            using Modification::Unit::GetTraits;

            virtual void Accept(UnitBuilder& builder) = 0;
            virtual Traits& GetTraits() = 0;
        };

        class Property : public Modification::Property
        {
        public:
            using Modification::Property::GetUnit;

            Unit& GetUnit() override = 0;
        };

#define POR_CONSTRUCTION_SCALAR_VISIT(Type) virtual void Visit(ScalarValue<Type>& value) = 0;
#define POR_CONSTRUCTION_COMPLEX_VISIT(Type) virtual void Visit(ComplexValue<Type>& value) = 0;
        class UnitBuilder : private Common::NonCopyable
        {
        public:
            virtual void Visit(NilValue& value) = 0;
            POR_FOR_EACH_SCALAR_TYPE(POR_CONSTRUCTION_SCALAR_VISIT)
            POR_FOR_EACH_COMPLEX_TYPE(POR_CONSTRUCTION_COMPLEX_VISIT)
            virtual void Visit(ArrayValue& value) = 0;
            virtual void Visit(CompositeValue& value) = 0;
        };
#undef POR_CONSTRUCTION_SCALAR_VISIT
#undef POR_CONSTRUCTION_COMPLEX_VISIT
    }
}
