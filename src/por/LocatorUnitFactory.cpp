#include "core/ComponentLocator.h"

#include "por/InMemoryUnitFactory.h"
#include "por/UnitFactoryProvider.h"

#include <memory>

// The locator's default factory is an in-memory one, so this member lives with
// the units rather than with the locator.
namespace ComponentManagement
{
    Por::Construction::UnitFactory& ComponentLocator::GetUnitFactory() const
    {
        if (Component* component =
                m_hostContext ? m_hostContext->GetComponent(kUnitFactoryProviderComponentId) : nullptr)
        {
            if (Por::UnitFactoryProvider* provider = Common::CastTo<Por::UnitFactoryProvider>(*component))
                return provider->GetUnitFactory();
        }
        // Deliberately not the process-wide default factory; a failed creation
        // leaves the guard open for the next call.
        static const std::unique_ptr<Por::Construction::UnitFactory> fallback(
            Por::Construction::InMemoryUnitFactory::Create().release());
        return *fallback;
    }
}
