/*
 * Lets code written for a registry change a transaction instead: registering, updating and
 * unregistering become the transaction's create, update and delete, and its job is returned as it
 * is.
 */
#include "dml/store/TransactionBridge.h"

namespace Dml
{
    namespace
    {
        // Default constructed, it is an empty pointer: the registry calls have no parameter
        // through which images could be returned.
        typedef boost::shared_ptr<StoreModificationResult> NoImages;
    }

    TransactionBridge::TransactionBridge(ObjectStoreTransaction& transaction) : m_transaction(transaction) {}

    boost::shared_ptr<Async::Job> TransactionBridge::Register(
        const Por::View::Unit& object, Async::ActionHandler& handler)
    {
        return m_transaction.Create(object, NoImages(), handler);
    }

    boost::shared_ptr<Async::Job> TransactionBridge::Update(
        const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler)
    {
        return m_transaction.Update(key, patch, NoImages(), handler);
    }

    boost::shared_ptr<Async::Job> TransactionBridge::Unregister(
        const Por::View::Unit& key, Async::ActionHandler& handler)
    {
        return m_transaction.Delete(key, NoImages(), handler);
    }
}
