#include "common/AsyncService.h"

#include <atomic>

namespace Common
{
    namespace
    {
        std::atomic<Async::Service*> g_service{nullptr};
    }

    Async::Service* GetAsyncService() { return g_service.load(std::memory_order_acquire); }

    void SetAsyncService(Async::Service* service) { g_service.store(service, std::memory_order_release); }
}
