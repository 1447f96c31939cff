#pragma once

#include "common/DynamicCaster.h"

#include <cstdint>

namespace ComponentManagement
{
    // A host component; it is cast to the wanted interface by the run-time
    // type name of the interface's pointer type, like an add-on.
    class Component : public virtual Common::DynamicCasterImpl
    {
    public:
        virtual ~Component() {}
    };

    // The host's context handed to an add-on when it starts. The module uses
    // only its component look-up.
    class HostContext
    {
    public:
        // Null when the host has no component with that id.
        virtual Component* GetComponent(std::uint32_t id) = 0;

    protected:
        virtual ~HostContext() {}
    };
}
