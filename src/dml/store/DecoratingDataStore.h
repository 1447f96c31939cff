#pragma once

#include "dml/store/CoreTransaction.h"
#include "dml/store/ObjectStore.h"

namespace Dml
{
    // Begins each transaction on the inner store and hands it out wrapped by
    // the factory. Owns neither.
    class DecoratingDataStore : public ObjectStore
    {
    public:
        class BeginTransactionJob;

        DecoratingDataStore(ObjectStore& inner, DecoratingTransactionFactory& factory);

        // On failure the caller's pointer is left as it was.
        boost::shared_ptr<Async::Job> BeginTransaction(
            std::auto_ptr<ObjectStoreTransaction>& transaction, Async::ActionHandler& handler) override;

    private:
        ObjectStore& m_inner;
        DecoratingTransactionFactory& m_factory;
    };
}
