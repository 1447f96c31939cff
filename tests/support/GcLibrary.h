#pragma once

#include "gc/GcControl.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace TestSupport
{
    // Reaches the control of the tracked-reference library stand-in; the log
    // is emptied and the observer removed when this is made and when it goes.
    class GcLibrary
    {
    public:
        GcLibrary();
        ~GcLibrary();
        GcLibrary(const GcLibrary&) = delete;
        GcLibrary& operator=(const GcLibrary&) = delete;

        bool IsLoaded() const { return m_getLog != nullptr; }

        void ClearLog();
        std::vector<VqaGcCall> GetLog() const;
        // Called on every call the library receives; an empty function
        // removes it.
        void SetObserver(std::function<void(const VqaGcCall&)> observer);
        // False for a handle the library never gave out.
        bool GetMember(std::uint32_t member, VqaGcMember& out) const;

    private:
        static void Observe(const VqaGcCall* call, void* context);

        void* m_library;
        VqaGcClearLogFunction m_clearLog;
        VqaGcGetLogFunction m_getLog;
        VqaGcSetObserverFunction m_setObserver;
        VqaGcGetMemberFunction m_getMember;
        std::function<void(const VqaGcCall&)> m_observer;
    };
}
