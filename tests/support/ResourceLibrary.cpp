#include "support/ResourceLibrary.h"

#include <dlfcn.h>

namespace TestSupport
{
    ResourceLibrary::ResourceLibrary()
        : m_library(dlopen("libresource.so", RTLD_NOW)), m_setFaults(nullptr), m_getCounters(nullptr)
    {
        if (!m_library)
            return;
        m_setFaults = reinterpret_cast<VqaResourceSetFaultsFunction>(dlsym(m_library, "VqaResourceSetFaults"));
        m_getCounters = reinterpret_cast<VqaResourceGetCountersFunction>(dlsym(m_library, "VqaResourceGetCounters"));
        if (m_setFaults)
            m_setFaults(nullptr);
    }

    ResourceLibrary::~ResourceLibrary()
    {
        // Reset before dlclose, because the function pointer is valid only while the library is
        // loaded, and the library stays loaded with its state if something else still holds it.
        if (m_setFaults)
            m_setFaults(nullptr);
        if (m_library)
            dlclose(m_library);
    }

    VqaResourceFaults ResourceLibrary::NoFaults()
    {
        return VqaResourceFaults{false, false, false, false, false, 0xFFFFFFFFU, nullptr, 0, nullptr, 0};
    }

    void ResourceLibrary::SetFaults(const VqaResourceFaults& faults)
    {
        if (m_setFaults)
            m_setFaults(&faults);
    }

    void ResourceLibrary::Serve(const std::vector<std::uint8_t>& bytes)
    {
        // Starting from NoFaults means that serving bytes also drops the faults set earlier. The
        // struct carries the vector's own pointer, not a copy of the bytes.
        VqaResourceFaults faults = NoFaults();
        faults.data = bytes.data();
        faults.dataSize = static_cast<std::uint32_t>(bytes.size());
        SetFaults(faults);
    }

    VqaResourceCounters ResourceLibrary::GetCounters() const
    {
        // Zeroed first, so the counters read as zero when the function was not found.
        VqaResourceCounters counters = {};
        if (m_getCounters)
            m_getCounters(&counters);
        return counters;
    }
}
