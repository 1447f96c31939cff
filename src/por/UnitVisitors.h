/*
 * Generates concrete visitors from macros: adaptors that pass whichever value is visited to one
 * functor, and null visitors whose Visit bodies are empty. The same macro text is expanded in
 * several namespaces, where unqualified names such as NilValue resolve to that namespace's own
 * types. The helper macros are undefined at the end, so includers don't see them.
 */
#pragma once

#include "por/Construction.h"

// Visitors that forward every kind to a functor, and visitors that ignore
// every kind (the bases of visitors that handle only some kinds).
namespace Por
{
// POR_ADAPTOR_CONST is replaced where the macro is expanded, not here, so it may be defined
// further down and differ per namespace.
#define POR_ADAPTOR_SCALAR_VISIT(Type) \
    void Visit(POR_ADAPTOR_CONST ScalarValue<Type>& value) override { m_functor(value); }
#define POR_ADAPTOR_COMPLEX_VISIT(Type) \
    void Visit(POR_ADAPTOR_CONST ComplexValue<Type>& value) override { m_functor(value); }
// The functor is held by reference: it must outlive the adaptor, and anything it gathers stays in
// the caller's object. Since the Visit methods are virtual, F generally has to accept every kind
// to compile, even kinds that never arrive.
#define POR_DEFINE_ADAPTOR(Visitor) \
    template <class F> \
    class UnitVisitorAdaptor : public Visitor \
    { \
    public: \
        explicit UnitVisitorAdaptor(F& functor) : m_functor(functor) {} \
        void Visit(POR_ADAPTOR_CONST NilValue& value) override { m_functor(value); } \
        POR_FOR_EACH_SCALAR_TYPE(POR_ADAPTOR_SCALAR_VISIT) \
        POR_FOR_EACH_COMPLEX_TYPE(POR_ADAPTOR_COMPLEX_VISIT) \
        void Visit(POR_ADAPTOR_CONST ArrayValue& value) override { m_functor(value); } \
        void Visit(POR_ADAPTOR_CONST CompositeValue& value) override { m_functor(value); } \
\
    private: \
        F& m_functor; \
    };

#define POR_NULL_SCALAR_VISIT(Type) \
    void Visit(POR_ADAPTOR_CONST ScalarValue<Type>&) override {}
#define POR_NULL_COMPLEX_VISIT(Type) \
    void Visit(POR_ADAPTOR_CONST ComplexValue<Type>&) override {}
// A derived class that overrides one Visit hides the other overloads by name, but calls through
// the base visitor still reach the empty bodies.
#define POR_DEFINE_NULL_VISITOR(Visitor) \
    class NullVisitor : public Visitor \
    { \
    public: \
        void Visit(POR_ADAPTOR_CONST NilValue&) override {} \
        POR_FOR_EACH_SCALAR_TYPE(POR_NULL_SCALAR_VISIT) \
        POR_FOR_EACH_COMPLEX_TYPE(POR_NULL_COMPLEX_VISIT) \
        void Visit(POR_ADAPTOR_CONST ArrayValue&) override {} \
        void Visit(POR_ADAPTOR_CONST CompositeValue&) override {} \
    };

// With this definition the nil overload becomes Visit(const NilValue&); with the empty one below
// it is Visit(NilValue&). A mismatch with the base visitor fails to compile because of override.
#define POR_ADAPTOR_CONST const
    namespace View
    {
        namespace Detail
        {
            POR_DEFINE_ADAPTOR(UnitReader)
        }
        POR_DEFINE_NULL_VISITOR(UnitReader)
    }
#undef POR_ADAPTOR_CONST

#define POR_ADAPTOR_CONST
    namespace Modification
    {
        namespace Detail
        {
            POR_DEFINE_ADAPTOR(UnitWriter)
        }
    }
    namespace Construction
    {
        namespace Detail
        {
            POR_DEFINE_ADAPTOR(UnitBuilder)
        }
        POR_DEFINE_NULL_VISITOR(UnitBuilder)
    }
#undef POR_ADAPTOR_CONST

#undef POR_ADAPTOR_SCALAR_VISIT
#undef POR_ADAPTOR_COMPLEX_VISIT
#undef POR_DEFINE_ADAPTOR
#undef POR_NULL_SCALAR_VISIT
#undef POR_NULL_COMPLEX_VISIT
#undef POR_DEFINE_NULL_VISITOR
}
