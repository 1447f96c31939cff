#pragma once

#include "dml/store/ObjectStore.h"

#include <memory>

namespace Dml
{
    // Passes every operation to an inner transaction, owned or referenced,
    // and returns its job; the base of transactions that add to some of them.
    class DelegatingObjectStoreTransaction : public ObjectStoreTransaction
    {
    public:
        // Takes the transaction; the caller's pointer is left empty.
        explicit DelegatingObjectStoreTransaction(std::auto_ptr<ObjectStoreTransaction>& inner);
        // The transaction must outlive this one.
        explicit DelegatingObjectStoreTransaction(ObjectStoreTransaction& inner);
        ~DelegatingObjectStoreTransaction() override;

        boost::shared_ptr<Async::Job> Create(const Por::View::Unit& object,
            const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Update(const Por::View::Unit& key, const Por::View::Unit& patch,
            const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Delete(const Por::View::Unit& key,
            const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Select(const ReportSpecification& specification, ObjectConsumer& consumer,
            Async::ActionHandler& handler) const override;
        boost::shared_ptr<Async::Job> SelectCounter(const ReportSpecification& specification, ObjectConsumer& consumer,
            Async::ActionHandler& handler) const override;
        boost::shared_ptr<Async::Job> SelectObjects(const ReportSpecification& specification, ObjectConsumer& consumer,
            Async::ActionHandler& handler) const override;
        boost::shared_ptr<Async::Job> OpenIterator(const ReportSpecification& specification,
            std::auto_ptr<ObjectIterator>& iterator, Async::ActionHandler& handler) const override;
        boost::shared_ptr<Async::Job> SelectByObject(
            const Por::View::Unit& keyObject, ObjectConsumer& consumer, Async::ActionHandler& handler) const override;
        boost::shared_ptr<Async::Job> Commit(Async::ActionHandler& handler) override;

    protected:
        // Deletes the owned transaction ahead of the destructor, for a
        // subclass whose own fields must outlive it; no call may follow.
        void DestroyInner();

    private:
        std::auto_ptr<ObjectStoreTransaction> m_owned;
        ObjectStoreTransaction* m_inner;
    };
}
