#pragma once

#include "por/ModuleError.h"
#include "por/UnitVisitors.h"

#include <cstdint>
#include <type_traits>

// Typed reads and writes of unit values. There is no conversion between
// kinds: a unit of any other kind is a mismatch.
namespace Por
{
    namespace Util
    {
        namespace Detail
        {
            struct ScalarValueTag
            {
            };
            struct ComplexValueTag
            {
            };

            template <class T, class Tag>
            struct GetterTraits;

            template <class T>
            struct GetterTraits<T, ScalarValueTag>
            {
                typedef T Result;
                typedef View::ScalarValue<T> Interface;
                static Result Read(const Interface& value) { return value.GetValue(); }
            };

            // Complex values are not copied: the result points at the held value.
            template <class T>
            struct GetterTraits<T, ComplexValueTag>
            {
                typedef const T* Result;
                typedef View::ComplexValue<T> Interface;
                static Result Read(const Interface& value) { return &value.GetValue(); }
            };

            template <class T>
            struct ValueTagOf
            {
                typedef ScalarValueTag Type;
            };
#define POR_COMPLEX_VALUE_TAG(Type_) \
    template <> \
    struct ValueTagOf<Type_> \
    { \
        typedef ComplexValueTag Type; \
    };
            POR_FOR_EACH_COMPLEX_TYPE(POR_COMPLEX_VALUE_TAG)
#undef POR_COMPLEX_VALUE_TAG
        }

        namespace TypeMismatchHandlers
        {
            template <class T>
            class Throw
            {
            public:
                template <class Result>
                void OnMismatch(Result&, std::uint32_t expectedKind, std::uint32_t actualKind) const
                {
                    ThrowTypeMismatch(expectedKind, actualKind);
                }
            };

            // Keeps its own copy of the fail-safe value, so a temporary given
            // by the caller cannot dangle.
            template <class T>
            class ReturnFailSafeValue
            {
            public:
                explicit ReturnFailSafeValue(const T& failSafe) : m_failSafe(failSafe) {}

                void OnMismatch(T& result, std::uint32_t, std::uint32_t) const { result = m_failSafe; }
                void OnMismatch(const T*& result, std::uint32_t, std::uint32_t) const { result = &m_failSafe; }

            private:
                T m_failSafe;
            };
        }

        namespace Detail
        {
            // Functor of a view adaptor; a complex result is valid while both
            // the unit and the getter live.
            template <class T, class Tag, class Handler>
            class UnitValueGetter
            {
            public:
                typedef GetterTraits<T, Tag> Traits;
                typedef typename Traits::Result Result;

                UnitValueGetter() : m_result(), m_handler() {}

                explicit UnitValueGetter(const T& failSafe) : m_result(), m_handler(failSafe) {}

                void operator()(const typename Traits::Interface& value) { m_result = Traits::Read(value); }

                template <class Value>
                void operator()(const Value&)
                {
                    m_handler.OnMismatch(m_result, ValueKindOf<T>::value, Value::kKindIndex);
                }

                Result GetResult() const { return m_result; }

            private:
                Result m_result;
                Handler m_handler;
            };

            // Functor of a modification adaptor that writes one kind.
            template <class T, class ValueInterface>
            class ValueSetter
            {
            public:
                typedef typename std::remove_reference<ValueInterface>::type Interface;

                explicit ValueSetter(const T& value) : m_value(value) {}

                void operator()(Interface& value) { value.SetValue(m_value); }

                template <class Value>
                void operator()(Value&)
                {
                    ThrowValueTypeMismatch();
                }

            private:
                const T& m_value;
            };

            // Picks out the value interface of one kind; null for a unit of
            // any other kind. Base: View::NullVisitor or Construction::NullVisitor.
            template <class Value, class Base>
            class UnitValueCastVisitor : public Base
            {
            public:
                using Base::Visit;

                UnitValueCastVisitor() : m_result(nullptr) {}

                void Visit(Value& value) override { m_result = &value; }

                Value* GetResult() const { return m_result; }

            private:
                Value* m_result;
            };
        }

        namespace Detail
        {
            template <class T>
            const T& Dereference(const T* value)
            {
                return *value;
            }

            template <class T>
            T Dereference(T value)
            {
                return value;
            }

            // One typed read: the unit accepts the getter; a complex result
            // is the value the getter points at.
            template <class Getter>
            auto Read(Getter& getter, const View::Unit& unit) -> decltype(Dereference(getter.GetResult()))
            {
                View::Detail::UnitVisitorAdaptor<Getter> adaptor(getter);
                unit.Accept(adaptor);
                return Dereference(getter.GetResult());
            }
        }

        // The value of a unit of T's kind: by value for scalars, by reference
        // to the held value for complex kinds. Throws the type mismatch.
        template <class T>
        typename std::conditional<std::is_same<typename Detail::ValueTagOf<T>::Type, Detail::ScalarValueTag>::value, T,
            const T&>::type
        GetUnitValue(const View::Unit& unit)
        {
            typedef typename Detail::ValueTagOf<T>::Type Tag;
            typedef Detail::UnitValueGetter<T, Tag, TypeMismatchHandlers::Throw<T>> Getter;
            Getter getter;
            return Detail::Read(getter, unit);
        }

        // The value of a unit of T's kind, or a copy of the fail-safe value.
        template <class T>
        T GetUnitValueOr(const View::Unit& unit, const T& failSafe)
        {
            typedef typename Detail::ValueTagOf<T>::Type Tag;
            typedef Detail::UnitValueGetter<T, Tag, TypeMismatchHandlers::ReturnFailSafeValue<T>> Getter;
            Getter getter(failSafe);
            return Detail::Read(getter, unit);
        }

        // Rewrites the value of a unit of T's kind; any other kind throws
        // "POR: Object internal structure mismatch." and changes nothing.
        template <class T>
        void SetUnitValue(Modification::Unit& unit, const T& value)
        {
            typedef typename std::conditional<
                std::is_same<typename Detail::ValueTagOf<T>::Type, Detail::ScalarValueTag>::value,
                Modification::ScalarValue<T>&, Modification::ComplexValue<T>&>::type Interface;
            Detail::ValueSetter<T, Interface> setter(value);
            Modification::Detail::UnitVisitorAdaptor<Detail::ValueSetter<T, Interface>> adaptor(setter);
            unit.Accept(adaptor);
        }
    }
}
