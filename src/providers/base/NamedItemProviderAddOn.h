#pragma once

#include "items/ItemProviderAddOnBase.h"

#include <cstdint>
#include <string>

namespace Qarn
{
    namespace Pvk
    {
        // Family and index of the add-ons' start and stop trace lines.
        const std::uint32_t kAddonTraceFamily = 0x124;
        const std::uint32_t kAddonTraceIndex = 0;
        const std::int32_t kAddonTraceLevel = 2;

        // The frame of the provider add-ons: each has its own name and number
        // in place of the base's "UnnamedAddon".
        class NamedItemProviderAddOn : public Zel::ItemProviderAddOnBase
        {
        public:
            NamedItemProviderAddOn(const std::string& name, std::uint32_t number);
            ~NamedItemProviderAddOn() override;

            std::string GetName() const override { return m_name; }
            std::uint32_t GetAddonNumber() const override { return m_number; }

        protected:
            // CreateItemProvider writes the start line as its last step once
            // the provider is built; a replaced Stop writes the stop line as
            // its last step, also when nothing was started.
            void TraceStarted() const;
            void TraceStopped() const;

        private:
            void TraceLine(std::uint32_t messageIndex) const;

            std::string m_name;
            std::uint32_t m_number;
        };
    }
}
