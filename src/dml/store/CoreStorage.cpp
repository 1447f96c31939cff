#include "dml/store/CoreStorage.h"

#include "dml/store/CoreTransaction.h"
#include "dml/store/DecoratingDataStore.h"
#include "dml/store/ObjectStoreBatch.h"
#include "por/UnitCopy.h"

namespace Dml
{
    DataSource::~DataSource() {}

    StorageProvider::~StorageProvider() {}

    namespace
    {
        // Every object as an appearance, by a copy the consumer may keep.
        class ConsumerAdapter : public ObjectConsumer
        {
        public:
            ConsumerAdapter(Por::Construction::UnitFactory& factory, Async::ObjectConsumer<Message>& target)
                : m_factory(factory), m_target(target)
            {
            }

            void Consume(const Por::View::Unit& object) override
            {
                const boost::shared_ptr<const Por::View::Unit> copy = Por::Util::CopyUnitShared(object, m_factory);
                m_target.Consume(Message(boost::shared_ptr<const Por::View::Unit>(), copy));
            }

        private:
            Por::Construction::UnitFactory& m_factory;
            Async::ObjectConsumer<Message>& m_target;
        };

        class DataReader : public Async::ObjectReader<Message>
        {
        public:
            DataReader(
                ObjectStore& store, Por::Construction::UnitFactory& factory, const ReportSpecification& specification)
                : m_store(store), m_factory(factory), m_specification(specification)
            {
            }

            boost::shared_ptr<Async::Job> Read(
                Async::ObjectConsumer<Message>& consumer, Async::ActionHandler& handler) override
            {
                std::auto_ptr<ObjectConsumer> adapter(new ConsumerAdapter(m_factory, consumer));
                ObjectStoreBatch batch;
                AddSelectObjectImageOperation(batch, m_specification, adapter);
                return ExecuteBatch(batch, m_store, handler);
            }

        private:
            ObjectStore& m_store;
            Por::Construction::UnitFactory& m_factory;
            const ReportSpecification& m_specification;
        };

        class StorageImpl : public Storage
        {
        public:
            StorageImpl(Por::Construction::UnitFactory& factory, ObjectStore& store, CommitHandler& handler)
                : m_factory(factory),
                  m_store(store),
                  m_transactions(factory, handler),
                  m_decorated(store, m_transactions)
            {
            }

            std::auto_ptr<Async::ObjectReader<Message>> CreateReader(const ReportSpecification& specification) override
            {
                return std::auto_ptr<Async::ObjectReader<Message>>(new DataReader(m_store, m_factory, specification));
            }

            boost::shared_ptr<Async::Job> Register(
                const Por::View::Unit& object, Async::ActionHandler& handler) override
            {
                ObjectStoreBatch batch;
                AddCreateOperation(batch, object);
                return ExecuteBatch(batch, m_decorated, handler);
            }

            boost::shared_ptr<Async::Job> Update(
                const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler) override
            {
                ObjectStoreBatch batch;
                AddUpdateOperation(batch, key, patch);
                return ExecuteBatch(batch, m_decorated, handler);
            }

            boost::shared_ptr<Async::Job> Unregister(const Por::View::Unit& key, Async::ActionHandler& handler) override
            {
                ObjectStoreBatch batch;
                AddDeleteOperation(batch, key);
                return ExecuteBatch(batch, m_decorated, handler);
            }

        private:
            Por::Construction::UnitFactory& m_factory;
            ObjectStore& m_store;
            CoreTransactionFactory m_transactions;
            DecoratingDataStore m_decorated;
        };
    }

    CoreStorageProvider::CoreStorageProvider(ObjectStore& store, Por::Construction::UnitFactory& factory)
        : m_store(store), m_factory(factory)
    {
    }

    std::auto_ptr<Storage> CoreStorageProvider::CreateStorage(CommitHandler& handler)
    {
        return std::auto_ptr<Storage>(new StorageImpl(m_factory, m_store, handler));
    }
}
