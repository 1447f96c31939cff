#pragma once

namespace Async
{
    class Service;
}

namespace Common
{
    // The host's execution service, null until the host hands it over; never
    // owned by the module.
    Async::Service* GetAsyncService();
    void SetAsyncService(Async::Service* service);
}
