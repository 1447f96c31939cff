/*
 * Implements selection on top of iterators and iterators on top of selection, so that a
 * transaction needs to supply just one of the two. Selecting runs a two-step journal that opens an
 * iterator into a shared slot and then feeds its objects to the consumer. Opening an iterator runs
 * the selection into an IterableCollection, which stores copies and replays them. ConsumeAll is
 * the loop that moves objects from an iterator to a consumer.
 */
#include "dml/store/IterableTransaction.h"

#include "async/ActionAdaptor.h"
#include "async/Completion.h"
#include "async/Journal.h"
#include "async/SynchronousAction.h"
#include "common/MakeShared.h"
#include "dml/store/ReportSpecification.h"
#include "por/UnitCopy.h"

#include <boost/bind/bind.hpp>
#include <boost/function.hpp>

namespace Dml
{
    namespace
    {
        typedef Async::Future<std::auto_ptr<ObjectIterator>> IteratorFuture;
        typedef boost::function<boost::shared_ptr<Async::Job>(Async::ActionHandler&)> Call;

        // First step of a selection: opens the iterator into the slot that ConsumeFuture reads
        // later.
        struct OpenIntoFuture
        {
            const IterableObjectStoreTransaction* transaction;
            // A copy: the caller's specification need not outlive the call.
            boost::shared_ptr<const ReportSpecification> specification;
            IteratorFuture iterator;

            boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler) const
            {
                return transaction->OpenIterator(*specification, iterator.GetSlot(), handler);
            }
        };

        // Second step: the slot is read when the step runs, not when the journal is built, because
        // it is still empty at that time.
        struct ConsumeFuture
        {
            IteratorFuture iterator;
            // Not owned; the consumer has to live until the selection's job has completed.
            ObjectConsumer* consumer;

            boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler) const
            {
                return ConsumeAll(iterator.GetSlot().get(), consumer, handler);
            }
        };

        boost::shared_ptr<Async::Action> MakeAction(const Call& call)
        {
            return Common::MakeShared<Async::Detail::ActionAdaptor<Call>>(call);
        }

        bool IsExhausted(const ObjectIterator* iterator) { return !iterator->HasCurrent(); }

        void ConsumeCurrent(const ObjectIterator* iterator, ObjectConsumer* consumer)
        {
            consumer->Consume(iterator->Current());
        }

        boost::shared_ptr<Async::Job> MoveNext(ObjectIterator* iterator, Async::ActionHandler& handler)
        {
            return iterator->Next(handler);
        }
    }

    // The factory starts out null and has to be set before the default OpenIterator is used, which
    // dereferences it.
    IterableObjectStoreTransaction::IterableObjectStoreTransaction() : m_factory(nullptr) {}

    boost::shared_ptr<Async::Job> IterableObjectStoreTransaction::Select(
        const ReportSpecification& specification, ObjectConsumer& consumer, Async::ActionHandler& handler) const
    {
        if (HasCounterOption(specification))
            return SelectCounter(specification, consumer, handler);
        return SelectObjects(specification, consumer, handler);
    }

    boost::shared_ptr<Async::Job> IterableObjectStoreTransaction::SelectCounter(
        const ReportSpecification& specification, ObjectConsumer& consumer, Async::ActionHandler& handler) const
    {
        return SelectThroughIterator(specification, consumer, handler);
    }

    boost::shared_ptr<Async::Job> IterableObjectStoreTransaction::SelectObjects(
        const ReportSpecification& specification, ObjectConsumer& consumer, Async::ActionHandler& handler) const
    {
        return SelectThroughIterator(specification, consumer, handler);
    }

    // Both steps hold copies of one future and meet in its slot, which also keeps the iterator
    // alive while it is being consumed. The transaction is held as a plain pointer and must
    // outlive the job.
    boost::shared_ptr<Async::Job> IterableObjectStoreTransaction::SelectThroughIterator(
        const ReportSpecification& specification, ObjectConsumer& consumer, Async::ActionHandler& handler) const
    {
        IteratorFuture iterator;
        const OpenIntoFuture open = {this, Common::MakeShared<const ReportSpecification>(specification), iterator};
        const ConsumeFuture consume = {iterator, &consumer};
        Async::Journal journal;
        journal.Add(MakeAction(Call(open)));
        journal.Add(MakeAction(Call(consume)));
        return journal.Execute(handler);
    }

    // This default calls Select, whose own defaults come back to OpenIterator. A subclass must
    // therefore override either this method or the selecting ones, or the calls go round without
    // end.
    boost::shared_ptr<Async::Job> IterableObjectStoreTransaction::OpenIterator(const ReportSpecification& specification,
        std::auto_ptr<ObjectIterator>& iterator, Async::ActionHandler& handler) const
    {
        IterableCollection* const collection = new IterableCollection(*GetUnitFactory());
        // The caller's pointer owns the collection before the selection starts, so nothing leaks
        // if Select throws. The caller must keep it until the job completes, as the selection
        // writes into it.
        iterator.reset(collection);
        return Select(specification, *collection, handler);
    }

    Por::Construction::UnitFactory* IterableObjectStoreTransaction::GetUnitFactory() const { return m_factory; }

    void IterableObjectStoreTransaction::SetUnitFactory(Por::Construction::UnitFactory& factory)
    {
        m_factory = &factory;
    }

    IterableCollection::IterableCollection(Por::Construction::UnitFactory& factory) : m_factory(factory), m_cursor(0) {}

    // Stores a deep copy, so the object passed in need not outlive the call. The cursor goes back
    // to the start, so iteration begins at the first object once filling is done.
    void IterableCollection::Consume(const Por::View::Unit& object)
    {
        m_objects.push_back(Por::Util::CopyUnitShared(object, m_factory));
        m_cursor = 0;
    }

    bool IterableCollection::HasCurrent() const { return m_cursor < m_objects.size(); }

    // Valid only while HasCurrent() is true; the index is not checked here.
    const Por::View::Unit& IterableCollection::Current() const { return *m_objects[m_cursor]; }

    // The objects are already in memory, so moving on completes at once. With 2 objects the cursor
    // goes from 0 to 1 to 2, where HasCurrent() turns false.
    boost::shared_ptr<Async::Job> IterableCollection::Next(Async::ActionHandler& handler)
    {
        ++m_cursor;
        return Async::CompleteWithSuccess(handler);
    }

    // Iterator and consumer are bound as plain pointers and must both outlive the returned job.
    boost::shared_ptr<Async::Job> ConsumeAll(
        ObjectIterator* iterator, ObjectConsumer* consumer, Async::ActionHandler& handler)
    {
        typedef boost::function<void()> Consuming;
        typedef Async::Detail::SilentSynchronousActionAdapter<Consuming> ConsumeAction;
        Async::CyclicJournal journal;
        // The exhaustion test comes first in the cycle, so an empty iterator ends it before
        // Current() is touched. With 2 objects the cycle consumes and advances twice, and the
        // third test ends it.
        journal.AddBranch(boost::bind(&IsExhausted, iterator));
        journal.Add(Common::MakeShared<ConsumeAction>(Consuming(boost::bind(&ConsumeCurrent, iterator, consumer))));
        journal.Add(MakeAction(Call(boost::bind(&MoveNext, iterator, boost::placeholders::_1))));
        return journal.Execute(handler);
    }
}
