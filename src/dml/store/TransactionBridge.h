/*
 * Declares the adapter that offers a transaction through the registry interface, so that code
 * knowing only registries can work inside it.
 */
#pragma once

#include "dml/store/ObjectRegistry.h"
#include "dml/store/ObjectStore.h"

namespace Dml
{
    // A registry whose changes go into one transaction, which must outlive it.
    class TransactionBridge : public ObjectRegistry
    {
    public:
        explicit TransactionBridge(ObjectStoreTransaction& transaction);

        boost::shared_ptr<Async::Job> Register(const Por::View::Unit& object, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Update(
            const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Unregister(const Por::View::Unit& key, Async::ActionHandler& handler) override;

    private:
        // Not owned: the bridge neither commits nor ends the transaction, and destroying the
        // bridge leaves it as it is.
        ObjectStoreTransaction& m_transaction;
    };
}
