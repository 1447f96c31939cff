#pragma once

#include "por/ModuleError.h"
#include "por/UnitVisitors.h"

#include <cstdint>

// Visitors that accept one kind and throw the type mismatch for every other.
namespace Por
{
    namespace Util
    {
        class TypeMismatchThrowingVisitor
        {
        public:
            explicit TypeMismatchThrowingVisitor(std::uint32_t expectedKind) : m_expectedKind(expectedKind) {}

            template <class Value>
            void operator()(const Value&) const
            {
                ThrowTypeMismatch(m_expectedKind, Value::kKindIndex);
            }

        private:
            std::uint32_t m_expectedKind;
        };
    }

    namespace Detail
    {
        // Holds the functor ahead of the adaptor that refers to it.
        struct TypeMismatchFunctorHolder
        {
            explicit TypeMismatchFunctorHolder(std::uint32_t expectedKind) : m_thrower(expectedKind) {}

            Util::TypeMismatchThrowingVisitor m_thrower;
        };

        template <class Adaptor>
        class TypeMismatchThrowingAdaptor : private TypeMismatchFunctorHolder, public Adaptor
        {
        public:
            explicit TypeMismatchThrowingAdaptor(std::uint32_t expectedKind)
                : TypeMismatchFunctorHolder(expectedKind), Adaptor(m_thrower)
            {
            }
        };

        // A throwing visitor whose Visit for `Value` (of kind `Kind`) does
        // nothing; users override that Visit.
        template <class Base, class Value, std::uint32_t Kind>
        class AcceptingVisitor : public Base
        {
        public:
            using Base::Visit;

            AcceptingVisitor() : Base(Kind) {}

            void Visit(Value&) override {}
        };
    }

    namespace View
    {
        class TypeMismatchThrowingVisitor : public Por::Detail::TypeMismatchThrowingAdaptor<
                                                Detail::UnitVisitorAdaptor<const Util::TypeMismatchThrowingVisitor>>
        {
        public:
            using TypeMismatchThrowingAdaptor::TypeMismatchThrowingAdaptor;
        };

        typedef Por::Detail::AcceptingVisitor<TypeMismatchThrowingVisitor, const ArrayValue, Kind::Array> ArrayVisitor;
        typedef Por::Detail::AcceptingVisitor<TypeMismatchThrowingVisitor, const CompositeValue, Kind::Composite>
            CompositeVisitor;
    }

    namespace Construction
    {
        class TypeMismatchThrowingVisitor : public Por::Detail::TypeMismatchThrowingAdaptor<
                                                Detail::UnitVisitorAdaptor<const Util::TypeMismatchThrowingVisitor>>
        {
        public:
            using TypeMismatchThrowingAdaptor::TypeMismatchThrowingAdaptor;
        };

        typedef Por::Detail::AcceptingVisitor<TypeMismatchThrowingVisitor, ArrayValue, Kind::Array> ArrayVisitor;
        typedef Por::Detail::AcceptingVisitor<TypeMismatchThrowingVisitor, CompositeValue, Kind::Composite>
            CompositeVisitor;
    }
}
