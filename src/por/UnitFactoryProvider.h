/*
 * Hands out the unit factory by reference, without ownership; callers include UnitFactory.h
 * themselves to use it.
 */
#pragma once

#include "core/HostContext.h"

namespace Por
{
    namespace Construction
    {
        class UnitFactory;
    }

    // The host's unit-factory component.
    class UnitFactoryProvider : public ComponentManagement::Component
    {
    public:
        virtual Construction::UnitFactory& GetUnitFactory() = 0;
    };
}
