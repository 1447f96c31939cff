#pragma once

#include "async/Job.h"
#include "common/NonCopyable.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

#include <memory>

// The store as its clients see it. Units handed in belong to the caller and
// must live until the handler has been completed; a store copies what it keeps.
namespace Dml
{
    class ReportSpecification;
    class ObjectStoreTransaction;

    class ObjectStore : private Common::NonCopyable
    {
    public:
        virtual ~ObjectStore();

        // On success the caller owns the new transaction.
        virtual boost::shared_ptr<Async::Job> BeginTransaction(
            std::auto_ptr<ObjectStoreTransaction>& transaction, Async::ActionHandler& handler) = 0;
    };

    // Receives the images of one modification, each at most once, before first.
    class StoreModificationResult : private Common::NonCopyable
    {
    public:
        virtual ~StoreModificationResult();

        // Empty for a creation.
        virtual void SetBefore(const boost::shared_ptr<const Por::View::Unit>& before) = 0;
        // Empty for a deletion.
        virtual void SetAfter(const boost::shared_ptr<const Por::View::Unit>& after) = 0;
    };

    // Called synchronously inside the selection; the unit is valid only
    // during the call.
    class ObjectConsumer : private Common::NonCopyable
    {
    public:
        virtual ~ObjectConsumer();

        virtual void Consume(const Por::View::Unit& object) = 0;
    };

    // A cursor over a finished list of objects, independent of the
    // transaction that made it.
    class ObjectIterator : private Common::NonCopyable
    {
    public:
        virtual ~ObjectIterator();

        virtual bool HasCurrent() const = 0;
        virtual const Por::View::Unit& Current() const = 0;
        virtual boost::shared_ptr<Async::Job> Next(Async::ActionHandler& handler) = 0;
    };

    // Keys are key objects. An empty result asks for no images. Deleting the
    // transaction ends it, committed or not.
    class ObjectStoreTransaction : private Common::NonCopyable
    {
    public:
        virtual ~ObjectStoreTransaction();

        virtual boost::shared_ptr<Async::Job> Create(const Por::View::Unit& object,
            const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler) = 0;
        // The patch is a diff unit.
        virtual boost::shared_ptr<Async::Job> Update(const Por::View::Unit& key, const Por::View::Unit& patch,
            const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler) = 0;
        virtual boost::shared_ptr<Async::Job> Delete(const Por::View::Unit& key,
            const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler) = 0;
        virtual boost::shared_ptr<Async::Job> Select(const ReportSpecification& specification, ObjectConsumer& consumer,
            Async::ActionHandler& handler) const = 0;
        // The forms of Select for specifications with and without "Counter".
        virtual boost::shared_ptr<Async::Job> SelectCounter(const ReportSpecification& specification,
            ObjectConsumer& consumer, Async::ActionHandler& handler) const = 0;
        virtual boost::shared_ptr<Async::Job> SelectObjects(const ReportSpecification& specification,
            ObjectConsumer& consumer, Async::ActionHandler& handler) const = 0;
        virtual boost::shared_ptr<Async::Job> OpenIterator(const ReportSpecification& specification,
            std::auto_ptr<ObjectIterator>& iterator, Async::ActionHandler& handler) const = 0;
        // The one object with the key object's ObjectID, if there is one.
        virtual boost::shared_ptr<Async::Job> SelectByObject(
            const Por::View::Unit& keyObject, ObjectConsumer& consumer, Async::ActionHandler& handler) const = 0;
        virtual boost::shared_ptr<Async::Job> Commit(Async::ActionHandler& handler) = 0;
    };
}
