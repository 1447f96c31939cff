#pragma once

#include "async/Job.h"
#include "common/NonCopyable.h"
#include "dml/store/ObjectStore.h"
#include "dml/store/ReportSpecification.h"

#include <boost/shared_ptr.hpp>

#include <list>
#include <memory>

namespace Dml
{
    class ObjectStoreOperation : private Common::NonCopyable
    {
    public:
        virtual ~ObjectStoreOperation();

        virtual boost::shared_ptr<Async::Job> Perform(
            ObjectStoreTransaction& transaction, Async::ActionHandler& handler) = 0;
    };

    // Operations run in one transaction, in the order added. The units and
    // specifications are the caller's, not copies: they must live until the
    // batch's job has completed.
    struct ObjectStoreBatch
    {
        std::list<boost::shared_ptr<ObjectStoreOperation>> operations;
    };

    void AddCreateOperation(ObjectStoreBatch& batch, const Por::View::Unit& object);
    void AddUpdateOperation(ObjectStoreBatch& batch, const Por::View::Unit& key, const Por::View::Unit& patch);
    void AddDeleteOperation(ObjectStoreBatch& batch, const Por::View::Unit& key);
    // Takes the consumer; the pointer is left empty.
    void AddSelectObjectImageOperation(
        ObjectStoreBatch& batch, const ReportSpecification& specification, std::auto_ptr<ObjectConsumer>& consumer);

    // Begin, every operation, commit; the first failure ends the batch
    // uncommitted. The batch is left empty. A failed batch lets its
    // transaction go before the caller hears of the failure.
    boost::shared_ptr<Async::Job> ExecuteBatch(
        ObjectStoreBatch& batch, ObjectStore& store, Async::ActionHandler& handler);
}
