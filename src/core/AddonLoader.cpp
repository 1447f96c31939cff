/*
 * Keeps one slot for the host's loader provider and offers a null provider whose loaders refuse to
 * load.
 */
#include "core/AddonLoader.h"

#include "common/Mutex.h"
#include "core/Errors.h"

namespace Core
{
    namespace
    {
        const std::uint64_t kNullAddonLoaderLineTag = 0x76780E8A52ACE502ULL;

        struct LoaderSlot
        {
            NullAddonLoaderProvider nullProvider;
            // Guards the provider the host sets.
            Common::Mutex lock;
            AddonLoaderProvider* provider VQA_GUARDED_BY(lock) = nullptr;
        };

        LoaderSlot g_loaderSlot;
    }

    // The failure is returned, not thrown, so the caller has to look at the result.
    Common::Error NullAddonLoader::Load()
    {
        return Common::Error(kNullAddonLoaderLineTag, kNullAddonLoaderCode, "Null AddonLoader is being used.");
    }

    void NullAddonLoader::Unload() {}

    boost::shared_ptr<AddonsLoader> NullAddonLoaderProvider::CreateLoader()
    {
        return boost::shared_ptr<AddonsLoader>(new NullAddonLoader);
    }

    void SetAddonLoaderProvider(AddonLoaderProvider* provider)
    {
        Common::MutexLock lock(g_loaderSlot.lock);
        // Null is accepted and empties the slot; the provider replaced is not deleted, since the
        // slot does not own it.
        g_loaderSlot.provider = provider;
    }

    AddonLoaderProvider& GetNullAddonLoaderProvider() { return g_loaderSlot.nullProvider; }
}
