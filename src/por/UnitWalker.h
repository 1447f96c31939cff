#pragma once

#include "common/NonCopyable.h"
#include "por/View.h"

// The event stream of a unit tree. One unit walks as BeginUnit, one value
// event (Nil, Value, Array or Composite), the children (after Array one
// nested walk per element; after Composite, Property and a nested walk per
// property), then Trait and a nested walk per trait, and EndUnit.
namespace Por
{
    namespace Util
    {
#define POR_WALKER_SCALAR_EVENT(Type) virtual void Value(Type value) = 0;
#define POR_WALKER_COMPLEX_EVENT(Type) virtual void Value(const Type& value) = 0;
        class UnitWalker : private Common::NonCopyable
        {
        public:
            virtual ~UnitWalker() {}

            virtual void BeginUnit() = 0;
            virtual void EndUnit() = 0;
            virtual void Property(const PropertyName& name) = 0;
            virtual void Trait(const PropertyName& name) = 0;
            virtual void Nil() = 0;
            POR_FOR_EACH_SCALAR_TYPE(POR_WALKER_SCALAR_EVENT)
            POR_FOR_EACH_COMPLEX_TYPE(POR_WALKER_COMPLEX_EVENT)
            virtual void Array() = 0;
            virtual void Composite() = 0;
        };
#undef POR_WALKER_SCALAR_EVENT
#undef POR_WALKER_COMPLEX_EVENT

// Every event override of a class implementing UnitWalker.
#define POR_UNIT_WALKER_OVERRIDES \
    void BeginUnit() override; \
    void EndUnit() override; \
    void Property(const PropertyName& name) override; \
    void Trait(const PropertyName& name) override; \
    void Nil() override; \
    POR_VALUE_EVENT_OVERRIDES \
    void Array() override; \
    void Composite() override;

        namespace Detail
        {
#define POR_WALKER_SCALAR_FORWARD(Type) \
    void Value(Type value) override { m_target.Value(value); }
#define POR_WALKER_COMPLEX_FORWARD(Type) \
    void Value(const Type& value) override { m_target.Value(value); }
            // A walker whose events go to the member functions of T of the
            // same names.
            template <class T>
            class UnitWalkerRefAdaptor : public UnitWalker
            {
            public:
                explicit UnitWalkerRefAdaptor(T& target) : m_target(target) {}

                void BeginUnit() override { m_target.BeginUnit(); }
                void EndUnit() override { m_target.EndUnit(); }
                void Property(const PropertyName& name) override { m_target.Property(name); }
                void Trait(const PropertyName& name) override { m_target.Trait(name); }
                void Nil() override { m_target.Nil(); }
                POR_FOR_EACH_SCALAR_TYPE(POR_WALKER_SCALAR_FORWARD)
                POR_FOR_EACH_COMPLEX_TYPE(POR_WALKER_COMPLEX_FORWARD)
                void Array() override { m_target.Array(); }
                void Composite() override { m_target.Composite(); }

            private:
                T& m_target;
            };
#undef POR_WALKER_SCALAR_FORWARD
#undef POR_WALKER_COMPLEX_FORWARD
        }

        // One unit being walked.
        class TraitValueCrossroad : private Common::NonCopyable
        {
        public:
            virtual ~TraitValueCrossroad() {}

            // The value event; with descend, also the elements or properties.
            virtual void WalkValue(bool descend) = 0;
            virtual void WalkTraits() = 0;
        };

        // Decides in which order the value and the traits of a unit are walked.
        class TraitValueGuide : private Common::NonCopyable
        {
        public:
            virtual ~TraitValueGuide() {}

            virtual void Guide(TraitValueCrossroad& crossroad) = 0;
        };

        class WalkValueFirstGuide : public TraitValueGuide
        {
        public:
            void Guide(TraitValueCrossroad& crossroad) override;
        };

        // Walks the unit and everything under it. Units nested deeper than
        // kMaxUnitNesting throw 0xFA000F; the walker has then seen a prefix.
        void WalkHierarchy(const View::Unit& unit, TraitValueGuide& guide, UnitWalker& walker);
    }
}
