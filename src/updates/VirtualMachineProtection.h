#pragma once

#include "core/Addon.h"
#include "updates/Protection.h"

#include <memory>

namespace Qarn
{
    namespace Pvk
    {
        // The add-on whose protector protects virtual machines, their disks
        // and their volumes. Its Start returns what it fails with instead of
        // throwing it: a missing post office (component 272) as 0x17E000B,
        // out of memory as 0x040006; it keeps no protector then, and the next
        // Start tries again.
        std::auto_ptr<Core::Addon> CreateVirtualMachineProtectionAddOn();
    }
}
