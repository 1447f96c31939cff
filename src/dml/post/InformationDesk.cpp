#include "dml/post/InformationDesk.h"

#include "async/ActionAdaptor.h"
#include "async/JobControl.h"
#include "common/MakeShared.h"
#include "common/MessageCatalogue.h"
#include "dml/store/ReportSpecification.h"

namespace Dml
{
    InformationDesk::~InformationDesk() {}

    namespace
    {
        // The tag in the low half, the site in the high half.
        const std::uint64_t kDeskJobTag = 0x40077E01F25DB41EULL;

        // Keeps the report specification for as long as the selection runs.
        class TransactionInformationDeskJob : public Async::BaseJob, public ObjectConsumer
        {
        public:
            TransactionInformationDeskJob(ObjectStoreTransaction& transaction, ReportReader& reader,
                const ViewSpec& specification, Por::Construction::UnitFactory& factory)
                : m_transaction(transaction), m_reader(reader), m_specification(specification, factory)
            {
            }

            Async::EntityDescription Describe() const override
            {
                return Async::MakeCatalogueDescription(kDeskJobTag, Common::Msg::DmlInformationDeskReportJob);
            }

            void Cancel() override { m_control.Cancel(); }

            void Consume(const Por::View::Unit& object) override { m_reader.Read(object); }

            void Start(Async::ActionHandler& handler)
            {
                Async::ActionRefAdaptor<TransactionInformationDeskJob> action(*this);
                // No owner: the transaction's errors reach the caller unchanged.
                m_control.Perform(action, handler, nullptr);
            }

            boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler)
            {
                if (IsObjectIDSelection(m_specification))
                    return m_transaction.SelectByObject(m_specification.GetObjectUnit(), *this, handler);
                return m_transaction.Select(m_specification, *this, handler);
            }

        private:
            ObjectStoreTransaction& m_transaction;
            ReportReader& m_reader;
            Async::JobControl m_control;
            ReportSpecification m_specification;
        };
    }

    TransactionInformationDesk::TransactionInformationDesk(
        ObjectStoreTransaction& transaction, Por::Construction::UnitFactory& factory)
        : m_transaction(transaction), m_factory(factory)
    {
    }

    boost::shared_ptr<Async::Job> TransactionInformationDesk::Report(
        const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler)
    {
        const boost::shared_ptr<TransactionInformationDeskJob> job =
            Common::MakeShared<TransactionInformationDeskJob>(m_transaction, reader, specification, m_factory);
        job->Start(handler);
        return job;
    }
}
