#pragma once

#include "core/Addon.h"

#include <memory>

namespace Qarn
{
    namespace Pvk
    {
        // The disks add-on, "Pvk::VirtualDisksProviderAddOn": the disk view of
        // the host's machines, browsed through components 129 and 149.
        void CreateVirtualDisksProviderAddOn(std::auto_ptr<Core::Addon>& addon);
    }
}
