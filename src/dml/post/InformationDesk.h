#pragma once

#include "async/Job.h"
#include "common/NonCopyable.h"
#include "dml/post/PostOffice.h"
#include "dml/store/ObjectStore.h"
#include "dml/store/ViewSpec.h"
#include "por/UnitFactory.h"

#include <boost/shared_ptr.hpp>

namespace Dml
{
    class InformationDesk : private Common::NonCopyable
    {
    public:
        virtual ~InformationDesk();

        // Every matching object goes to the reader, then the handler is
        // completed.
        virtual boost::shared_ptr<Async::Job> Report(
            const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler) = 0;
    };

    // Reads through one transaction, so its own uncommitted changes show.
    // Owns neither.
    class TransactionInformationDesk : public InformationDesk
    {
    public:
        TransactionInformationDesk(ObjectStoreTransaction& transaction, Por::Construction::UnitFactory& factory);

        boost::shared_ptr<Async::Job> Report(
            const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler) override;

    private:
        ObjectStoreTransaction& m_transaction;
        Por::Construction::UnitFactory& m_factory;
    };
}
