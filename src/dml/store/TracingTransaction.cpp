/*
 * Keeps a list of messages about the changes made through a wrapped transaction. Each change
 * method hands the inner transaction the caller's result combined with a new tracker, and the
 * tracker turns the reported images into entries of m_messages, which Read plays to a consumer.
 * Trackers hold a plain pointer back to the transaction, so it has to be alive whenever the inner
 * store reports.
 */
#include "dml/store/TracingTransaction.h"

#include "common/MakeShared.h"
#include "dml/store/DualStoreModificationResult.h"
#include "por/UnitCopy.h"

namespace Dml
{
    // Each tracker sees the images after the caller's own result has. An
    // after image is copied, since the store may go on changing the unit it
    // handed out.

    // Records the appearance only once the inner store has reported the
    // created object.
    class TracingTransaction::CreateTracker : public StoreModificationResult
    {
    public:
        explicit CreateTracker(TracingTransaction& transaction) : m_transaction(&transaction) {}

        // A created object has no earlier image; the message is built from the after image alone.
        void SetBefore(const boost::shared_ptr<const Por::View::Unit>&) override {}

        void SetAfter(const boost::shared_ptr<const Por::View::Unit>& after) override
        {
            // Without an after image there is no object to announce, so nothing is recorded.
            if (after)
                m_transaction->m_messages.push_back(Message(boost::shared_ptr<const Por::View::Unit>(),
                    Por::Util::CopyUnitShared(*after, m_transaction->m_factory)));
        }

    private:
        TracingTransaction* m_transaction;
    };

    // Pairs the two reports of one update: SetBefore only stores its image and SetAfter writes the
    // message. The before image therefore has to come first, or the message would carry an empty
    // before part.
    class TracingTransaction::UpdateTracker : public StoreModificationResult
    {
    public:
        explicit UpdateTracker(TracingTransaction& transaction) : m_transaction(&transaction) {}

        void SetBefore(const boost::shared_ptr<const Por::View::Unit>& before) override { m_before = before; }

        void SetAfter(const boost::shared_ptr<const Por::View::Unit>& after) override
        {
            // Stays empty when there is no after image. The message is recorded all the same, and
            // then has the shape that DeleteTracker writes: a before image and nothing after it.
            boost::shared_ptr<const Por::View::Unit> copy;
            if (after)
                copy = Por::Util::CopyUnitShared(*after, m_transaction->m_factory);
            m_transaction->m_messages.push_back(Message(m_before, copy));
        }

    private:
        TracingTransaction* m_transaction;
        boost::shared_ptr<const Por::View::Unit> m_before;
    };

    class TracingTransaction::DeleteTracker : public StoreModificationResult
    {
    public:
        explicit DeleteTracker(TracingTransaction& transaction) : m_transaction(&transaction) {}

        void SetBefore(const boost::shared_ptr<const Por::View::Unit>& before) override
        {
            // The before image is all that a deletion has to tell, so the message is written here
            // without waiting for SetAfter.
            m_transaction->m_messages.push_back(Message(before, boost::shared_ptr<const Por::View::Unit>()));
        }

        void SetAfter(const boost::shared_ptr<const Por::View::Unit>&) override {}

    private:
        TracingTransaction* m_transaction;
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
        const boost::shared_ptr<StoreModificationResult> tracker = Common::MakeShared<CreateTracker>(*this);
        return DelegatingObjectStoreTransaction::Create(object, CombineModificationResults(result, tracker), handler);
    }

    boost::shared_ptr<Async::Job> TracingTransaction::Update(const Por::View::Unit& key, const Por::View::Unit& patch,
        const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler)
    {
        // A tracker of its own for each call keeps the stored before image of one update from
        // being paired with the after image of another.
        const boost::shared_ptr<StoreModificationResult> tracker = Common::MakeShared<UpdateTracker>(*this);
        return DelegatingObjectStoreTransaction::Update(
            key, patch, CombineModificationResults(result, tracker), handler);
    }

    boost::shared_ptr<Async::Job> TracingTransaction::Delete(const Por::View::Unit& key,
        const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler)
    {
        const boost::shared_ptr<StoreModificationResult> tracker = Common::MakeShared<DeleteTracker>(*this);
        return DelegatingObjectStoreTransaction::Delete(key, CombineModificationResults(result, tracker), handler);
    }

    void TracingTransaction::Read(Async::ObjectConsumer<Message>& consumer)
    {
        // By index and by copy: a consumer may make changes through this
        // transaction, which appends to the list.
        for (std::size_t i = 0; i < m_messages.size(); ++i)
        {
            // The size is asked for again on each round, so messages appended by the consumer are
            // read in the same call. With two messages at the start and one appended on the way,
            // Consume runs three times unless it returns true earlier.
            const Message message = m_messages[i];
            if (consumer.Consume(message))
                return;
        }
    }
}
