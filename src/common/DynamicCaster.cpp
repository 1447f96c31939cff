#include "common/DynamicCaster.h"

namespace Common
{
    void* DynamicCasterImpl::Cast(const char* pointerTypeName)
    {
        if (!pointerTypeName)
            return nullptr;
        const auto found = m_casterMap.find(pointerTypeName);
        return found == m_casterMap.end() ? nullptr : found->second;
    }
}
