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
            explicit TypeMismatchThrowingVisitor(std::uint32_t expectedKind)
                : m_expectedKind(expectedKind)
            {
            }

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
            explicit TypeMismatchFunctorHolder(std::uint32_t expectedKind)
                : m_thrower(expectedKind)
            {
            }

            Util::TypeMismatchThrowingVisitor m_thrower;
        };
    }

    namespace View
    {
        class TypeMismatchThrowingVisitor : private Por::Detail::TypeMismatchFunctorHolder,
                                            public Detail::UnitVisitorAdaptor<const Util::TypeMismatchThrowingVisitor>
        {
        public:
            explicit TypeMismatchThrowingVisitor(std::uint32_t expectedKind)
                : Por::Detail::TypeMismatchFunctorHolder(expectedKind)
                , Detail::UnitVisitorAdaptor<const Util::TypeMismatchThrowingVisitor>(m_thrower)
            {
            }
        };

        // Users override the array Visit.
        class ArrayVisitor : public TypeMismatchThrowingVisitor
        {
        public:
            using TypeMismatchThrowingVisitor::Visit;

            ArrayVisitor()
                : TypeMismatchThrowingVisitor(Kind::Array)
            {
            }

            void Visit(const ArrayValue&) override {}
        };

        // Users override the composite Visit.
        class CompositeVisitor : public TypeMismatchThrowingVisitor
        {
        public:
            using TypeMismatchThrowingVisitor::Visit;

            CompositeVisitor()
                : TypeMismatchThrowingVisitor(Kind::Composite)
            {
            }

            void Visit(const CompositeValue&) override {}
        };
    }

    namespace Construction
    {
        class TypeMismatchThrowingVisitor : private Por::Detail::TypeMismatchFunctorHolder,
                                            public Detail::UnitVisitorAdaptor<const Util::TypeMismatchThrowingVisitor>
        {
        public:
            explicit TypeMismatchThrowingVisitor(std::uint32_t expectedKind)
                : Por::Detail::TypeMismatchFunctorHolder(expectedKind)
                , Detail::UnitVisitorAdaptor<const Util::TypeMismatchThrowingVisitor>(m_thrower)
            {
            }
        };

        class ArrayVisitor : public TypeMismatchThrowingVisitor
        {
        public:
            using TypeMismatchThrowingVisitor::Visit;

            ArrayVisitor()
                : TypeMismatchThrowingVisitor(Kind::Array)
            {
            }

            void Visit(ArrayValue&) override {}
        };

        class CompositeVisitor : public TypeMismatchThrowingVisitor
        {
        public:
            using TypeMismatchThrowingVisitor::Visit;

            CompositeVisitor()
                : TypeMismatchThrowingVisitor(Kind::Composite)
            {
            }

            void Visit(CompositeValue&) override {}
        };
    }
}
