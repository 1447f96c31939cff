#pragma once

#include "common/AsyncService.h"
#include "standins/ExecutionService.h"

namespace TestSupport
{
    // Hands the module a host execution service for the scope's lifetime and
    // takes it back before the service goes.
    class ScopedAsyncService
    {
    public:
        explicit ScopedAsyncService(Host::ExecutionService::Mode mode, unsigned threads = 4)
            : m_service(mode, threads), m_previous(Common::GetAsyncService())
        {
            Common::SetAsyncService(&m_service);
        }
        ~ScopedAsyncService()
        {
            m_service.WaitIdle();
            Common::SetAsyncService(m_previous);
        }
        ScopedAsyncService(const ScopedAsyncService&) = delete;
        ScopedAsyncService& operator=(const ScopedAsyncService&) = delete;

        Host::ExecutionService& Get() { return m_service; }
        Host::ExecutionService* operator->() { return &m_service; }

    private:
        Host::ExecutionService m_service;
        Async::Service* m_previous;
    };
}
