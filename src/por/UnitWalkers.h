#pragma once

#include "por/UnitBuilder.h"
#include "por/UnitWalker.h"

// Walkers that turn a walk into builder events: BeginUnit is dropped, since
// the builder opens its frames on the value, Property and Trait events, and
// EndUnit becomes End. Neither owns its target.
namespace Por
{
    namespace Util
    {
        // Sends each event through the chaining functions and keeps the
        // handle each returns.
        class UnitConstructingWalker : public UnitWalker
        {
        public:
            explicit UnitConstructingWalker(UnitBuilderPtr& builder);

            POR_UNIT_WALKER_OVERRIDES

        private:
            UnitBuilderPtr& m_builder;
        };

        class UnitBuildingWalker : public UnitWalker
        {
        public:
            explicit UnitBuildingWalker(UnitBuilder& builder);

            POR_UNIT_WALKER_OVERRIDES

        private:
            UnitBuilder& m_builder;
        };

        // Walks the unit, value first, into a copy of the handle and returns
        // that copy: the builder gets the unit's events and one final End.
        UnitBuilderPtr BuildUnit(const UnitBuilderPtr& builder, const View::Unit& unit);
    }
}
