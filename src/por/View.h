#pragma once

#include "common/NonCopyable.h"
#include "por/ItemProcessor.h"
#include "por/PropertyName.h"
#include "por/ValueTypes.h"

#include <cstdint>

// The read-only layer of units. References handed to processors and visitors
// are valid only during the call and while the unit is not changed.
namespace Por
{
    namespace View
    {
        class Unit;
        class Traits;
        class Trait;
        class Property;
        class UnitReader;

        class NilValue : private Common::NonCopyable
        {
        public:
            static const std::uint32_t kKindIndex = Kind::Nil;
        };

        template <class T>
        class ScalarValue : private Common::NonCopyable
        {
        public:
            typedef T ValueType;
            static const std::uint32_t kKindIndex = ValueKindOf<T>::value;

            virtual T GetValue() const = 0;
        };

        template <class T>
        class ComplexValue : private Common::NonCopyable
        {
        public:
            typedef T ValueType;
            static const std::uint32_t kKindIndex = ValueKindOf<T>::value;

            virtual const T& GetValue() const = 0;
        };

        class ArrayValue : private Common::NonCopyable
        {
        public:
            static const std::uint32_t kKindIndex = Kind::Array;

            virtual bool IsEmpty() const = 0;
            virtual std::uint32_t GetSize() const = 0;
            virtual void Front(ItemProcessor<const Unit>& processor) const = 0;
            virtual void Back(ItemProcessor<const Unit>& processor) const = 0;
            virtual void At(std::uint32_t index, ItemProcessor<const Unit>& processor) const = 0;
            virtual void Enumerate(ItemProcessor<const Unit>& processor) const = 0;
        };

        class CompositeValue : private Common::NonCopyable
        {
        public:
            static const std::uint32_t kKindIndex = Kind::Composite;

            virtual void Enumerate(ItemProcessor<const Property>& processor) const = 0;
            // Calls the processor once when the property exists, and answers
            // whether it does, whatever the processor returned.
            virtual bool Find(const PropertyName& name, ItemProcessor<const Property>& processor) const = 0;
        };

        class Unit : private Common::NonCopyable
        {
        public:
            // Calls the reader's Visit for the unit's kind, exactly once.
            virtual void Accept(UnitReader& reader) const = 0;
            virtual const Traits& GetTraits() const = 0;
        };

        class Traits : private Common::NonCopyable
        {
        public:
            // Traits come ordered by name, and traits of one name by value.
            virtual void Enumerate(ItemProcessor<const Trait>& processor) const = 0;
            virtual void Find(const PropertyName& name, ItemProcessor<const Trait>& processor) const = 0;
        };

        class Trait : private Common::NonCopyable
        {
        public:
            virtual const PropertyName& GetName() const = 0;
            virtual const Unit& GetValue() const = 0;
        };

        class Property : private Common::NonCopyable
        {
        public:
            virtual const PropertyName& GetName() const = 0;
            virtual const Unit& GetUnit() const = 0;
        };

#define POR_VIEW_SCALAR_VISIT(Type) virtual void Visit(const ScalarValue<Type>& value) = 0;
#define POR_VIEW_COMPLEX_VISIT(Type) virtual void Visit(const ComplexValue<Type>& value) = 0;
        class UnitReader : private Common::NonCopyable
        {
        public:
            virtual void Visit(const NilValue& value) = 0;
            POR_FOR_EACH_SCALAR_TYPE(POR_VIEW_SCALAR_VISIT)
            POR_FOR_EACH_COMPLEX_TYPE(POR_VIEW_COMPLEX_VISIT)
            virtual void Visit(const ArrayValue& value) = 0;
            virtual void Visit(const CompositeValue& value) = 0;
        };
#undef POR_VIEW_SCALAR_VISIT
#undef POR_VIEW_COMPLEX_VISIT
    }
}
