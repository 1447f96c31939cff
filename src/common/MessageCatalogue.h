#pragma once

#include "common/MessageIndex.h"
#include "common/Types.h"

namespace Common
{
    // Catalogue text `index`; null until the catalogue has been loaded.
    const WChar* GetMessageText(std::uint32_t index);

    namespace Detail
    {
        // The text-pointer table filled by the catalogue load.
        extern const WChar* g_messageTexts[kMessageCount];
    }
}
