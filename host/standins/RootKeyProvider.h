#pragma once

#include "providers/base/RootKeyProvider.h"

namespace Host
{
    // Component 317's interface, answering the key it was made with.
    class RootKeyProvider : public Qarn::Pvk::RootKeyProviderComponent
    {
    public:
        explicit RootKeyProvider(const Qarn::Zel::ItemKey& key) : m_key(key) {}

        const Qarn::Zel::ItemKey& GetRootKey() override { return m_key; }

    private:
        Qarn::Zel::ItemKey m_key;
    };
}
