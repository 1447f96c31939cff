#pragma once

#include "async/ObjectQueue.h"
#include "common/NonCopyable.h"
#include "dml/store/CommitHandler.h"
#include "dml/store/Message.h"
#include "dml/store/ObjectRegistry.h"
#include "dml/store/ObjectStore.h"
#include "dml/store/ReportSpecification.h"
#include "por/UnitFactory.h"

#include <memory>

namespace Dml
{
    class DataSource : private Common::NonCopyable
    {
    public:
        virtual ~DataSource();

        // The reader keeps the report spec, which must outlive it. Each of
        // its Reads delivers the matching objects as appearances.
        virtual std::auto_ptr<Async::ObjectReader<Message>> CreateReader(const ReportSpecification& specification) = 0;
    };

    // Changes go through the commit handler; reads do not.
    class Storage : public DataSource, public ObjectRegistry
    {
    };

    class StorageProvider : private Common::NonCopyable
    {
    public:
        virtual ~StorageProvider();

        // The handler is not owned and must outlive the storage.
        virtual std::auto_ptr<Storage> CreateStorage(CommitHandler& handler) = 0;
    };

    // Each change of its storages is a batch of one operation in a core
    // transaction; each read a plain transaction of the store. Owns neither.
    class CoreStorageProvider : public StorageProvider
    {
    public:
        CoreStorageProvider(ObjectStore& store, Por::Construction::UnitFactory& factory);

        std::auto_ptr<Storage> CreateStorage(CommitHandler& handler) override;

    private:
        ObjectStore& m_store;
        Por::Construction::UnitFactory& m_factory;
    };
}
