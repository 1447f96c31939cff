#pragma once

#include "core/EntryPoints.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace Host
{
    // The host's add-on registry: keeps every add-on it is given and deletes
    // them when it goes.
    class Registrar : public Core::AddonRegistrar
    {
    public:
        Registrar() {}
        Registrar(const Registrar&) = delete;
        Registrar& operator=(const Registrar&) = delete;
        virtual ~Registrar() {}

        void Register(std::auto_ptr<Core::Addon> addon) override { m_addons.emplace_back(addon.release()); }

        std::size_t GetCount() const { return m_addons.size(); }
        Core::Addon& Get(std::size_t index) const { return *m_addons[index]; }

    private:
        std::vector<std::unique_ptr<Core::Addon>> m_addons;
    };
}
