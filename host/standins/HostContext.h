#pragma once

#include "core/HostContext.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Host
{
    // A host component that offers whatever interfaces it is told to, by the
    // pointer-type name the module casts with.
    class Component : public ComponentManagement::Component
    {
    public:
        void Offer(const char* pointerTypeName, void* object) { m_offers[pointerTypeName] = object; }

        template <class I>
        void Offer(I* object)
        {
            Offer(typeid(I*).name(), static_cast<void*>(object));
        }

        void* Cast(const char* pointerTypeName) override
        {
            if (pointerTypeName)
            {
                const auto found = m_offers.find(pointerTypeName);
                if (found != m_offers.end())
                    return found->second;
            }
            return Common::DynamicCasterImpl::Cast(pointerTypeName);
        }

    private:
        std::map<std::string, void*> m_offers;
    };

    // The host context: owns its components and hands them out by id.
    class HostContext : public ComponentManagement::HostContext
    {
    public:
        HostContext() {}
        HostContext(const HostContext&) = delete;
        HostContext& operator=(const HostContext&) = delete;
        ~HostContext() override {}

        // Returns the component, which the context keeps.
        template <class C>
        C& Add(std::uint32_t id, std::unique_ptr<C> component)
        {
            C& added = *component;
            m_components[id] = std::move(component);
            return added;
        }

        ComponentManagement::Component* GetComponent(std::uint32_t id) override
        {
            const auto found = m_components.find(id);
            return found == m_components.end() ? nullptr : found->second.get();
        }

    private:
        std::map<std::uint32_t, std::unique_ptr<ComponentManagement::Component>> m_components;
    };
}
