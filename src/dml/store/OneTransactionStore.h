#pragma once

#include "async/Gateway.h"
#include "async/StepComposition.h"
#include "dml/store/ObjectStore.h"

#include <memory>

namespace Dml
{
    // A store with at most one transaction at a time: BeginTransaction waits,
    // without blocking a thread, until the previous transaction has been
    // committed or deleted. Transactions are handed out in call order.
    class OneTransactionStore : public ObjectStore
    {
    public:
        class StartTransactionJob;

        OneTransactionStore();
        // No transaction or BeginTransaction may be outstanding.
        ~OneTransactionStore() override;

        // The caller keeps `transaction` alive until the handler has been completed.
        boost::shared_ptr<Async::Job> BeginTransaction(
            std::auto_ptr<ObjectStoreTransaction>& transaction, Async::ActionHandler& handler) override;

        // Only called while the gateway is held.
        virtual boost::shared_ptr<Async::Job> OpenTransaction(
            std::auto_ptr<ObjectStoreTransaction>& transaction, Async::ActionHandler& handler) = 0;

    private:
        Async::Gateway m_gateway;
    };

    class OneTransactionStore::StartTransactionJob : public Async::JobComposition<StartTransactionJob>
    {
    public:
        StartTransactionJob(std::auto_ptr<ObjectStoreTransaction>& out, OneTransactionStore& store);

        Async::EntityDescription Describe() const override;

        // The creator holds the job by shared pointer while it starts.
        void Start(Async::ActionHandler& client);

    private:
        boost::shared_ptr<Async::Job> Capture(Async::ActionHandler& handler);
        boost::shared_ptr<Async::Job> Open(Async::ActionHandler& handler);
        Common::Error OnGranted();
        Common::Error OnOpened();
        Common::Error OnFailure(const Common::Error& result);
        // A failed start must not keep the store closed for as long as
        // somebody holds the job's handle.
        void ReleaseHeld();

        std::auto_ptr<ObjectStoreTransaction>* m_out;
        OneTransactionStore& m_store;
        std::auto_ptr<Async::Gateway::Flag> m_flag;
        std::auto_ptr<ObjectStoreTransaction> m_transaction;
    };
}
