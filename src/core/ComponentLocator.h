#pragma once

#include "common/Error.h"
#include "core/HostContext.h"

#include <cstdint>
#include <string>
#include <typeinfo>

namespace Dml
{
    class PostOffice;
}

namespace Por
{
    namespace Construction
    {
        class UnitFactory;
    }
}

namespace ComponentManagement
{
    const std::uint32_t kPostOfficeComponentId = 272;
    const std::uint32_t kUnitFactoryProviderComponentId = 298;

    // Value wrapper of the host context (not owned); copy and use it freely.
    class ComponentLocator
    {
    public:
        explicit ComponentLocator(HostContext* hostContext) : m_hostContext(hostContext) {}

        bool HasComponent(std::uint32_t id) const;

        // Never null; throws 0x17E000B when the host has no post office.
        Dml::PostOffice* GetPostOffice() const;

        // The host's factory when it offers one, else the locator's own
        // in-memory factory (one object for every locator). Never fails.
        Por::Construction::UnitFactory& GetUnitFactory() const;

        HostContext* GetHostContext() const { return m_hostContext; }

    private:
        HostContext* m_hostContext;
    };

    // The class name of a known component id, empty for any other id.
    std::string GetComponentName(std::uint32_t id);

    // 0xAC0002: the host has no component with that id.
    Common::Error MakeComponentMissingError(std::uint32_t id);

    // 0x17E0019: the component does not offer the interface; interfaceName is
    // the interface's type name without the pointer prefix.
    Common::Error MakeInterfaceMissingError(std::uint32_t id, const std::string& interfaceName);

    // "{0}" becomes the id in decimal and "{1}" the interface name.
    Common::WString FormatComponentMessage(
        const Common::WString& text, const std::uint32_t& id, const std::string& interfaceName);

    // The interface I of component `id`, or the error telling whether the
    // component or only the interface is missing, thrown.
    template <class I>
    I& GetComponentInterface(const ComponentLocator& locator, std::uint32_t id)
    {
        if (HostContext* host = locator.GetHostContext())
        {
            if (Component* component = host->GetComponent(id))
            {
                if (I* found = Common::CastTo<I>(*component))
                    return *found;
            }
        }
        if (!locator.HasComponent(id))
            throw MakeComponentMissingError(id);
        throw MakeInterfaceMissingError(id, typeid(I*).name() + 1);
    }
}
