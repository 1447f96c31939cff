#pragma once

#include "resource/ResourceControl.h"

#include <cstdint>
#include <vector>

namespace TestSupport
{
    // Holds the resource library stand-in loaded and sets its faults; the
    // library's normal behaviour comes back when this goes.
    class ResourceLibrary
    {
    public:
        ResourceLibrary();
        ~ResourceLibrary();
        ResourceLibrary(const ResourceLibrary&) = delete;
        ResourceLibrary& operator=(const ResourceLibrary&) = delete;

        bool IsLoaded() const { return m_setFaults != nullptr; }

        static VqaResourceFaults NoFaults();
        void SetFaults(const VqaResourceFaults& faults);
        // Every resource opened from now on holds these bytes.
        void Serve(const std::vector<std::uint8_t>& bytes);
        VqaResourceCounters GetCounters() const;

    private:
        void* m_library;
        VqaResourceSetFaultsFunction m_setFaults;
        VqaResourceGetCountersFunction m_getCounters;
    };
}
