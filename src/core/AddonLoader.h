#pragma once

#include "common/Error.h"
#include "common/NonCopyable.h"

#include <boost/shared_ptr.hpp>

namespace Core
{
    class AddonsLoader
    {
    public:
        virtual Common::Error Load() = 0;
        virtual void Unload() = 0;
        virtual ~AddonsLoader() {}
    };

    class AddonLoaderProvider : private Common::NonCopyable
    {
    public:
        virtual boost::shared_ptr<AddonsLoader> CreateLoader() = 0;
    };

    class NullAddonLoader : public AddonsLoader
    {
    public:
        Common::Error Load() override;
        void Unload() override;
    };

    class NullAddonLoaderProvider : public AddonLoaderProvider
    {
    public:
        boost::shared_ptr<AddonsLoader> CreateLoader() override;
    };

    // The loader slot: the provider last given to an add-on's Initialize.
    void SetAddonLoaderProvider(AddonLoaderProvider* provider);
    // The slot's own null provider, the default a host may hand back.
    AddonLoaderProvider& GetNullAddonLoaderProvider();
}
