/*
 * Passes Cast on to the caster base, and has Initialize store the host's loader provider and trace
 * level in module-wide state.
 */
#include "core/Addon.h"

#include "common/Trace.h"
#include "core/AddonLoader.h"

namespace Core
{
    void* AddonImpl::Cast(const char* pointerTypeName) { return Common::DynamicCasterImpl::Cast(pointerTypeName); }

    void AddonImpl::Initialize(const AddonParameters& parameters)
    {
        SetAddonLoaderProvider(parameters.loaderProvider);
        Common::SetTraceLevel(parameters.traceLevel);
    }
}
