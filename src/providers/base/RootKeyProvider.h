#pragma once

#include "common/NonCopyable.h"
#include "items/ItemKey.h"

#include <cstdint>

namespace Qarn
{
    namespace Pvk
    {
        const std::uint32_t kRootKeyProviderComponentId = 317;

        // Host component 317: the root item key of the stored items.
        class RootKeyProviderComponent : public virtual Common::NonCopyable
        {
        public:
            ~RootKeyProviderComponent() override {}

            virtual const Zel::ItemKey& GetRootKey() = 0;
        };
    }
}
