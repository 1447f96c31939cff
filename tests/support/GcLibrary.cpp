#include "support/GcLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace TestSupport
{
    GcLibrary::GcLibrary()
        : m_library(dlopen("libgc.so", RTLD_NOW)),
          m_clearLog(nullptr),
          m_getLog(nullptr),
          m_setObserver(nullptr),
          m_getMember(nullptr)
    {
        if (!m_library)
            return;
        m_clearLog = reinterpret_cast<VqaGcClearLogFunction>(dlsym(m_library, "VqaGcClearLog"));
        m_getLog = reinterpret_cast<VqaGcGetLogFunction>(dlsym(m_library, "VqaGcGetLog"));
        m_setObserver = reinterpret_cast<VqaGcSetObserverFunction>(dlsym(m_library, "VqaGcSetObserver"));
        m_getMember = reinterpret_cast<VqaGcGetMemberFunction>(dlsym(m_library, "VqaGcGetMember"));
        SetObserver(nullptr);
        ClearLog();
    }

    GcLibrary::~GcLibrary()
    {
        SetObserver(nullptr);
        ClearLog();
        if (m_library)
            dlclose(m_library);
    }

    void GcLibrary::ClearLog()
    {
        if (m_clearLog)
            m_clearLog();
    }

    std::vector<VqaGcCall> GcLibrary::GetLog() const
    {
        std::vector<VqaGcCall> calls;
        if (!m_getLog)
            return calls;
        calls.resize(m_getLog(nullptr, 0U));
        const std::uint32_t logged = m_getLog(calls.data(), static_cast<std::uint32_t>(calls.size()));
        if (logged < calls.size())
            calls.resize(logged);
        return calls;
    }

    void GcLibrary::SetObserver(std::function<void(const VqaGcCall&)> observer)
    {
        if (!m_setObserver)
            return;
        m_setObserver(nullptr, nullptr);
        m_observer = std::move(observer);
        if (m_observer)
            m_setObserver(&GcLibrary::Observe, this);
    }

    bool GcLibrary::GetMember(std::uint32_t member, VqaGcMember& out) const
    {
        return m_getMember && m_getMember(member, &out);
    }

    void GcLibrary::Observe(const VqaGcCall* call, void* context)
    {
        static_cast<GcLibrary*>(context)->m_observer(*call);
    }
}
