#include "common/MessageCatalogue.h"

namespace Common
{
    namespace Detail
    {
        const WChar* g_messageTexts[kMessageCount] = {};
    }

    const WChar* GetMessageText(std::uint32_t index)
    {
        return index < kMessageCount ? Detail::g_messageTexts[index] : nullptr;
    }
}
