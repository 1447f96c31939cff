#pragma once

#include "async/Service.h"
#include "dml/store/ObjectStore.h"

#include <memory>

namespace TestSupport
{
    // An object store in front of another whose every operation starts on
    // the service, as a work item, and completes there: a caller that
    // drives a manual service has a point between each start and its
    // completion. A cancel before the work runs ends the operation with
    // 0xF90002 and the inner store is not called. The inner operations must
    // complete inside their calls, as the memory store's do.
    class ServedObjectStore : public Dml::ObjectStore
    {
    public:
        // Off, transactions begun from then on pass straight to the inner
        // store (for a construction that waits for its reads).
        ServedObjectStore(Dml::ObjectStore& inner, Async::Service& service, bool serving = true);

        void SetServing(bool serving) { m_serving = serving; }

        boost::shared_ptr<Async::Job> BeginTransaction(
            std::auto_ptr<Dml::ObjectStoreTransaction>& transaction, Async::ActionHandler& handler) override;

    private:
        Dml::ObjectStore& m_inner;
        Async::Service& m_service;
        bool m_serving;
    };
}
