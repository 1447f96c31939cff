#include "dml/store/DecoratingDataStore.h"

#include "async/ActionAdaptor.h"
#include "async/StepComposition.h"
#include "common/MessageCatalogue.h"

#include <boost/make_shared.hpp>

namespace Dml
{
    namespace
    {
        // The tag in the low half, the site in the high half.
        const std::uint64_t kBeginTransactionJobTag = 0x579956B81138DF51ULL;

        // The inner transaction dies with the job unless it was decorated.
        class BeginTransactionJob : public Async::JobComposition<BeginTransactionJob>
        {
        public:
            BeginTransactionJob(
                ObjectStore& inner, DecoratingTransactionFactory& factory, std::auto_ptr<ObjectStoreTransaction>& out)
                : m_inner(inner), m_factory(factory), m_out(out)
            {
            }

            Async::EntityDescription Describe() const override
            {
                return Async::MakeCatalogueDescription(
                    kBeginTransactionJobTag, Common::Msg::DmlDecoratingBeginTransactionJob);
            }

            void Start(Async::ActionHandler& client)
            {
                // No owner: the inner begin's error reaches the caller unchanged.
                GetControl().Initialize(client, nullptr, nullptr);
                Async::ActionRefAdaptor<BeginTransactionJob> action(*this);
                m_nextStep.Set(this, &BeginTransactionJob::OnBegun);
                GetControl().Start(action, &m_nextStep);
            }

            boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler)
            {
                return m_inner.BeginTransaction(m_transaction, handler);
            }

        private:
            Common::Error OnBegun()
            {
                std::auto_ptr<ObjectStoreTransaction> decorated = m_factory.Decorate(m_transaction);
                m_out = decorated;
                return Common::Error();
            }

            ObjectStore& m_inner;
            DecoratingTransactionFactory& m_factory;
            std::auto_ptr<ObjectStoreTransaction>& m_out;
            std::auto_ptr<ObjectStoreTransaction> m_transaction;
        };
    }

    DecoratingDataStore::DecoratingDataStore(ObjectStore& inner, DecoratingTransactionFactory& factory)
        : m_inner(inner), m_factory(factory)
    {
    }

    boost::shared_ptr<Async::Job> DecoratingDataStore::BeginTransaction(
        std::auto_ptr<ObjectStoreTransaction>& transaction, Async::ActionHandler& handler)
    {
        const boost::shared_ptr<BeginTransactionJob> job =
            boost::make_shared<BeginTransactionJob>(m_inner, m_factory, transaction);
        job->Start(handler);
        return job;
    }
}
