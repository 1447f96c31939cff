#include "dml/store/DecoratingDataStore.h"

#include "async/ActionAdaptor.h"
#include "async/JobControl.h"
#include "async/OperationDescription.h"
#include "async/StepComposition.h"
#include "common/MakeShared.h"
#include "common/MessageCatalogue.h"

namespace Dml
{
    namespace
    {
        // The tag in the low half, the site in the high half.
        const std::uint64_t kBeginTransactionJobTag = 0x579956B81138DF51ULL;
    }

    // Its own handler for the inner begin. It holds itself until the inner
    // begin has completed, so a caller may let go of it early; the inner
    // transaction dies with the job unless it was decorated.
    class DecoratingDataStore::BeginTransactionJob : public Async::BaseJob, public Async::ActionHandler
    {
    public:
        BeginTransactionJob(ObjectStore& inner, DecoratingTransactionFactory& factory,
            std::auto_ptr<ObjectStoreTransaction>& out, Async::ActionHandler& client)
            : m_inner(inner), m_factory(factory), m_out(out), m_client(client)
        {
        }

        Async::EntityDescription Describe() const override
        {
            return Async::MakeCatalogueDescription(
                kBeginTransactionJobTag, Common::Msg::DmlDecoratingBeginTransactionJob);
        }

        void Cancel() override { m_control.Cancel(); }

        void Start(const boost::shared_ptr<BeginTransactionJob>& self)
        {
            m_self = self;
            Async::ActionRefAdaptor<BeginTransactionJob> action(*this);
            // No owner: the inner begin's error reaches the caller unchanged.
            m_control.Perform(action, *this, nullptr);
        }

        boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler)
        {
            return m_inner.BeginTransaction(m_transaction, handler);
        }

        void Complete(const Common::Error& result) override
        {
            boost::shared_ptr<BeginTransactionJob> self;
            self.swap(m_self);
            Common::Error handled = result;
            if (result.Succeeded())
            {
                try
                {
                    std::auto_ptr<ObjectStoreTransaction> decorated = m_factory.Decorate(m_transaction);
                    m_out = decorated;
                }
                catch (...)
                {
                    // Reaches the caller as a failed step of a composition would.
                    Async::StepControl::SafeStepCompletionDetails description;
                    handled = Async::SafeOperationDescription::HandleCurrentException(description);
                }
            }
            m_client.Complete(handled);
        }

    private:
        ObjectStore& m_inner;
        DecoratingTransactionFactory& m_factory;
        std::auto_ptr<ObjectStoreTransaction>& m_out;
        Async::ActionHandler& m_client;
        Async::JobControl m_control;
        std::auto_ptr<ObjectStoreTransaction> m_transaction;
        boost::shared_ptr<BeginTransactionJob> m_self;
    };

    DecoratingDataStore::DecoratingDataStore(ObjectStore& inner, DecoratingTransactionFactory& factory)
        : m_inner(inner), m_factory(factory)
    {
    }

    boost::shared_ptr<Async::Job> DecoratingDataStore::BeginTransaction(
        std::auto_ptr<ObjectStoreTransaction>& transaction, Async::ActionHandler& handler)
    {
        const boost::shared_ptr<BeginTransactionJob> job =
            Common::MakeShared<BeginTransactionJob>(m_inner, m_factory, transaction, handler);
        job->Start(job);
        return job;
    }
}
