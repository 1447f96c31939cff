#include "dml/store/TracingTransaction.h"

#include "dml/store/DualStoreModificationResult.h"
#include "por/UnitCopy.h"

#include <boost/make_shared.hpp>

namespace Dml
{
    // Sees the images after the caller's own result has. The after image is
    // copied, since the store may go on changing the unit it handed out.
    class TracingTransaction::Tracker : public StoreModificationResult
    {
    public:
        enum Kind
        {
            Creation,
            Modification,
            Deletion
        };

        Tracker(TracingTransaction& transaction, Kind kind) : m_transaction(transaction), m_kind(kind) {}

        void SetBefore(const boost::shared_ptr<const Por::View::Unit>& before) override
        {
            if (m_kind == Deletion)
                m_transaction.m_messages.push_back(Message(before, boost::shared_ptr<const Por::View::Unit>()));
            else if (m_kind == Modification)
                m_before = before;
        }

        void SetAfter(const boost::shared_ptr<const Por::View::Unit>& after) override
        {
            if (m_kind == Deletion || (m_kind == Creation && !after))
                return;
            boost::shared_ptr<const Por::View::Unit> copy;
            if (after)
                copy = Por::Util::CopyUnitShared(*after, m_transaction.m_factory);
            m_transaction.m_messages.push_back(Message(m_before, copy));
        }

    private:
        TracingTransaction& m_transaction;
        Kind m_kind;
        boost::shared_ptr<const Por::View::Unit> m_before;
    };

    TracingTransaction::TracingTransaction(ObjectStoreTransaction& inner, Por::Construction::UnitFactory& factory)
        : DelegatingObjectStoreTransaction(inner), m_factory(factory)
    {
    }

    TracingTransaction::TracingTransaction(
        std::auto_ptr<ObjectStoreTransaction>& inner, Por::Construction::UnitFactory& factory)
        : DelegatingObjectStoreTransaction(inner), m_factory(factory)
    {
    }

    TracingTransaction::~TracingTransaction() {}

    boost::shared_ptr<Async::Job> TracingTransaction::Create(const Por::View::Unit& object,
        const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler)
    {
        const boost::shared_ptr<StoreModificationResult> tracker =
            boost::make_shared<Tracker>(*this, Tracker::Creation);
        return DelegatingObjectStoreTransaction::Create(object, CombineModificationResults(result, tracker), handler);
    }

    boost::shared_ptr<Async::Job> TracingTransaction::Update(const Por::View::Unit& key, const Por::View::Unit& patch,
        const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler)
    {
        const boost::shared_ptr<StoreModificationResult> tracker =
            boost::make_shared<Tracker>(*this, Tracker::Modification);
        return DelegatingObjectStoreTransaction::Update(
            key, patch, CombineModificationResults(result, tracker), handler);
    }

    boost::shared_ptr<Async::Job> TracingTransaction::Delete(const Por::View::Unit& key,
        const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler)
    {
        const boost::shared_ptr<StoreModificationResult> tracker =
            boost::make_shared<Tracker>(*this, Tracker::Deletion);
        return DelegatingObjectStoreTransaction::Delete(key, CombineModificationResults(result, tracker), handler);
    }

    void TracingTransaction::Read(Async::ObjectConsumer<Message>& consumer)
    {
        // By index and by copy: a consumer may make changes through this
        // transaction, which appends to the list.
        for (std::size_t i = 0; i < m_messages.size(); ++i)
        {
            const Message message = m_messages[i];
            if (consumer.Consume(message))
                return;
        }
    }
}
