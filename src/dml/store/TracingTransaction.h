#pragma once

#include "async/ObjectQueue.h"
#include "dml/store/DelegatingObjectStoreTransaction.h"
#include "dml/store/Message.h"
#include "por/UnitFactory.h"

#include <memory>
#include <vector>

namespace Dml
{
    // Passes every operation on and records a message for each change that
    // the inner store reports, in the order of the reports; reading gives
    // every message recorded so far, again on each Read.
    class TracingTransaction : public DelegatingObjectStoreTransaction, public Async::SyncObjectReader<Message>
    {
    public:
        // The transaction must outlive this one.
        TracingTransaction(ObjectStoreTransaction& inner, Por::Construction::UnitFactory& factory);
        // Takes the transaction; the caller's pointer is left empty.
        TracingTransaction(std::auto_ptr<ObjectStoreTransaction>& inner, Por::Construction::UnitFactory& factory);
        ~TracingTransaction() override;

        // A message is recorded only once the inner store has reported the
        // created object: a failed Create must not announce an appearance.
        boost::shared_ptr<Async::Job> Create(const Por::View::Unit& object,
            const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Update(const Por::View::Unit& key, const Por::View::Unit& patch,
            const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Delete(const Por::View::Unit& key,
            const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler) override;

        // Stops after the first Consume that returns true.
        void Read(Async::ObjectConsumer<Message>& consumer) override;

    private:
        class CreateTracker;
        class UpdateTracker;
        class DeleteTracker;

        Por::Construction::UnitFactory& m_factory;
        std::vector<Message> m_messages;
    };
}
