#pragma once

#include "dml/store/CommitHandler.h"
#include "dml/store/ObjectStore.h"
#include "dml/store/ViewSpec.h"
#include "por/UnitFactory.h"

#include <memory>

namespace Dml
{
    class DecoratingTransactionFactory : private Common::NonCopyable
    {
    public:
        virtual ~DecoratingTransactionFactory();

        // Takes the inner transaction (the pointer is left empty); the
        // result owns it.
        virtual std::auto_ptr<ObjectStoreTransaction> Decorate(std::auto_ptr<ObjectStoreTransaction>& inner) = 0;
    };

    // Makes core transactions: traced, and committed as pre-commit, inner
    // commit, post-commit. Owns neither collaborator.
    class CoreTransactionFactory : public DecoratingTransactionFactory
    {
    public:
        CoreTransactionFactory(Por::Construction::UnitFactory& factory, CommitHandler& handler);

        std::auto_ptr<ObjectStoreTransaction> Decorate(std::auto_ptr<ObjectStoreTransaction>& inner) override;

    private:
        Por::Construction::UnitFactory& m_factory;
        CommitHandler& m_handler;
    };

    // A deep copy of the selection alone; the options are not carried over.
    ViewSpec CloneViewSpec(const ViewSpec& source, Por::Construction::UnitFactory& factory);
}
