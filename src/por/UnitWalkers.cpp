/*
 * Rebuilds units from walk events by turning the events into builder calls. UnitConstructingWalker
 * replaces its builder pointer with the result of each Build call, while UnitBuildingWalker drives
 * one builder object in place. BuildUnit combines the former with WalkHierarchy to replay an
 * existing unit into a builder.
 */
#include "por/UnitWalkers.h"

namespace Por
{
    namespace Util
    {
        // Takes a non-const reference because the pointer is advanced during the walk, and
        // BuildUnit afterwards returns the variable it passed in.
        UnitConstructingWalker::UnitConstructingWalker(UnitBuilderPtr& builder) : m_builder(builder) {}

        // Needs no builder call: the value event that follows starts the unit.
        void UnitConstructingWalker::BeginUnit() {}
        // Runs for nested units too, so each one is closed before its parent goes on. A composite
        // with one nil property and no traits gives BuildComposite, BuildProperty, BuildNil,
        // BuildEnd for the property's unit, then BuildEnd for the composite.
        void UnitConstructingWalker::EndUnit() { m_builder = BuildEnd(m_builder); }
        void UnitConstructingWalker::Property(const PropertyName& name) { m_builder = BuildProperty(m_builder, name); }
        void UnitConstructingWalker::Trait(const PropertyName& name) { m_builder = BuildTrait(m_builder, name); }
        void UnitConstructingWalker::Nil() { m_builder = BuildNil(m_builder); }
        void UnitConstructingWalker::Array() { m_builder = BuildArray(m_builder); }
        void UnitConstructingWalker::Composite() { m_builder = BuildComposite(m_builder); }

// One overload per type keeps the static type of the value up to BuildValue.
#define POR_CONSTRUCTING_SCALAR_VALUE(Type) \
    void UnitConstructingWalker::Value(Type value) { m_builder = BuildValue(m_builder, value); }
#define POR_CONSTRUCTING_COMPLEX_VALUE(Type) \
    void UnitConstructingWalker::Value(const Type& value) { m_builder = BuildValue(m_builder, value); }
        POR_FOR_EACH_SCALAR_TYPE(POR_CONSTRUCTING_SCALAR_VALUE)
        POR_FOR_EACH_COMPLEX_TYPE(POR_CONSTRUCTING_COMPLEX_VALUE)
#undef POR_CONSTRUCTING_SCALAR_VALUE
#undef POR_CONSTRUCTING_COMPLEX_VALUE

        UnitBuildingWalker::UnitBuildingWalker(UnitBuilder& builder) : m_builder(builder) {}

        void UnitBuildingWalker::BeginUnit() {}
        // Nothing is reassigned here, unlike in UnitConstructingWalker: the same builder object
        // receives the whole walk and must outlive it.
        void UnitBuildingWalker::EndUnit() { m_builder.End(); }
        void UnitBuildingWalker::Property(const PropertyName& name) { m_builder.Property(name); }
        void UnitBuildingWalker::Trait(const PropertyName& name) { m_builder.Trait(name); }
        void UnitBuildingWalker::Nil() { m_builder.Nil(); }
        void UnitBuildingWalker::Array() { m_builder.Array(); }
        void UnitBuildingWalker::Composite() { m_builder.Composite(); }

#define POR_BUILDING_SCALAR_VALUE(Type) \
    void UnitBuildingWalker::Value(Type value) { m_builder.Value(value); }
#define POR_BUILDING_COMPLEX_VALUE(Type) \
    void UnitBuildingWalker::Value(const Type& value) { m_builder.Value(value); }
        POR_FOR_EACH_SCALAR_TYPE(POR_BUILDING_SCALAR_VALUE)
        POR_FOR_EACH_COMPLEX_TYPE(POR_BUILDING_COMPLEX_VALUE)
#undef POR_BUILDING_SCALAR_VALUE
#undef POR_BUILDING_COMPLEX_VALUE

        UnitBuilderPtr BuildUnit(const UnitBuilderPtr& builder, const View::Unit& unit)
        {
            // The parameter is const, so the walker gets a pointer variable of its own to
            // overwrite; the caller's pointer is not reassigned.
            UnitBuilderPtr copy(builder);
            UnitConstructingWalker walker(copy);
            WalkValueFirstGuide guide;
            // A unit nested too deeply throws from here after part of it has been replayed, and
            // then no builder is returned.
            WalkHierarchy(unit, guide, walker);
            return copy;
        }
    }
}
