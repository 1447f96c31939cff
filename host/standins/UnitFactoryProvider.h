#pragma once

#include "por/UnitFactoryProvider.h"

namespace Host
{
    // The host's unit-factory component over a factory the host keeps.
    class UnitFactoryProvider : public Por::UnitFactoryProvider
    {
    public:
        explicit UnitFactoryProvider(Por::Construction::UnitFactory& factory) : m_factory(factory)
        {
            RegisterInterface<Por::UnitFactoryProvider>(this);
        }

        Por::Construction::UnitFactory& GetUnitFactory() override { return m_factory; }

    private:
        Por::Construction::UnitFactory& m_factory;
    };
}
