#pragma once

#include "dml/store/ObjectStore.h"
#include "por/UnitFactory.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <memory>
#include <vector>

namespace Dml
{
    // A transaction whose selections all come down to one real Select: the
    // counting and plain forms walk an iterator, and the iterator is a list
    // of copies filled by Select. A derived class overrides Select, or both
    // SelectCounter and SelectObjects.
    class IterableObjectStoreTransaction : public ObjectStoreTransaction
    {
    public:
        IterableObjectStoreTransaction();

        boost::shared_ptr<Async::Job> Select(const ReportSpecification& specification, ObjectConsumer& consumer,
            Async::ActionHandler& handler) const override;
        // The returned job keeps the iterator alive until it is released.
        boost::shared_ptr<Async::Job> SelectCounter(const ReportSpecification& specification, ObjectConsumer& consumer,
            Async::ActionHandler& handler) const override;
        boost::shared_ptr<Async::Job> SelectObjects(const ReportSpecification& specification, ObjectConsumer& consumer,
            Async::ActionHandler& handler) const override;
        // The iterator holds copies and outlives the transaction.
        boost::shared_ptr<Async::Job> OpenIterator(const ReportSpecification& specification,
            std::auto_ptr<ObjectIterator>& iterator, Async::ActionHandler& handler) const override;

        virtual Por::Construction::UnitFactory* GetUnitFactory() const;

    protected:
        void SetUnitFactory(Por::Construction::UnitFactory& factory);

    private:
        boost::shared_ptr<Async::Job> SelectThroughIterator(
            const ReportSpecification& specification, ObjectConsumer& consumer, Async::ActionHandler& handler) const;

        Por::Construction::UnitFactory* m_factory;
    };

    // Copies of the objects it consumes, in arrival order, walked as an
    // iterator. Every append puts the cursor back on the first object.
    class IterableCollection : public ObjectIterator, public ObjectConsumer
    {
    public:
        explicit IterableCollection(Por::Construction::UnitFactory& factory);

        void Consume(const Por::View::Unit& object) override;

        bool HasCurrent() const override;
        // Only while HasCurrent.
        const Por::View::Unit& Current() const override;
        // Only while HasCurrent; completes at once.
        boost::shared_ptr<Async::Job> Next(Async::ActionHandler& handler) override;

    private:
        Por::Construction::UnitFactory& m_factory;
        std::vector<boost::shared_ptr<Por::Construction::Unit>> m_objects;
        std::size_t m_cursor;
    };

    // Hands every object from the iterator's cursor on to the consumer; an
    // error of Next ends the walk with that error.
    boost::shared_ptr<Async::Job> ConsumeAll(
        ObjectIterator* iterator, ObjectConsumer* consumer, Async::ActionHandler& handler);
}
