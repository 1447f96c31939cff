#pragma once

#include "por/View.h"

// The layer in which scalar and complex values are rewritten in place and
// arrays and composites change their members.
namespace Por
{
    namespace Modification
    {
        class Unit;
        class Property;
        class UnitWriter;

        class NilValue : public View::NilValue
        {
        };

        template <class T>
        class ScalarValue : public View::ScalarValue<T>
        {
        public:
            virtual void SetValue(T value) = 0;
        };

        template <class T>
        class ComplexValue : public View::ComplexValue<T>
        {
        public:
            virtual void SetValue(const T& value) = 0;
        };

        class ArrayValue : public View::ArrayValue
        {
        public:
            using View::ArrayValue::At;
            using View::ArrayValue::Back;
            using View::ArrayValue::Enumerate;
            using View::ArrayValue::Front;

            virtual void Clear() = 0;
            // The copying insertions store a deep copy of the unit given.
            virtual void Insert(std::uint32_t index, const View::Unit& unit) = 0;
            virtual void Erase(std::uint32_t index) = 0;
            virtual void Front(ItemProcessor<Unit>& processor) = 0;
            virtual void Back(ItemProcessor<Unit>& processor) = 0;
            virtual void PushBack(const View::Unit& unit) = 0;
            virtual void PushFront(const View::Unit& unit) = 0;
            virtual void PopBack() = 0;
            virtual void PopFront() = 0;
            virtual void At(std::uint32_t index, ItemProcessor<Unit>& processor) = 0;
            virtual void Enumerate(ItemProcessor<Unit>& processor) = 0;
        };

        class CompositeValue : public View::CompositeValue
        {
        public:
            using View::CompositeValue::Enumerate;
            using View::CompositeValue::Find;

            virtual void Enumerate(ItemProcessor<Property>& processor) = 0;
            virtual bool Find(const PropertyName& name, ItemProcessor<Property>& processor) = 0;
        };

        class Unit : public View::Unit
        {
        public:
            using View::Unit::Accept;

            virtual void Accept(UnitWriter& writer) = 0;
        };

        class Traits : public View::Traits
        {
        };

        class Property : public View::Property
        {
        public:
            using View::Property::GetUnit;

            virtual Unit& GetUnit() = 0;
        };

#define POR_MODIFICATION_SCALAR_VISIT(Type) virtual void Visit(ScalarValue<Type>& value) = 0;
#define POR_MODIFICATION_COMPLEX_VISIT(Type) virtual void Visit(ComplexValue<Type>& value) = 0;
        class UnitWriter : private Common::NonCopyable
        {
        public:
            virtual void Visit(NilValue& value) = 0;
            POR_FOR_EACH_SCALAR_TYPE(POR_MODIFICATION_SCALAR_VISIT)
            POR_FOR_EACH_COMPLEX_TYPE(POR_MODIFICATION_COMPLEX_VISIT)
            virtual void Visit(ArrayValue& value) = 0;
            virtual void Visit(CompositeValue& value) = 0;
        };
#undef POR_MODIFICATION_SCALAR_VISIT
#undef POR_MODIFICATION_COMPLEX_VISIT
    }
}
