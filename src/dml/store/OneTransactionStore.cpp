/*
 * Lets one transaction at a time through a store by making each start capture a gateway flag
 * first. BeginTransaction runs a StartTransactionJob whose steps go Capture, OnGranted, Open,
 * OnOpened; the flag and the opened transaction collect in the job and then move together into an
 * ExclusiveTransaction, which the caller receives. From there the flag goes back when the commit
 * completes or when the transaction is deleted, whichever comes first. A start that fails gives up
 * both from the job itself.
 */
#include "dml/store/OneTransactionStore.h"

#include "async/ActionAdaptor.h"
#include "async/DelegatingActionHandler.h"
#include "async/LifeCycle.h"
#include "common/MakeShared.h"
#include "common/MessageCatalogue.h"
#include "dml/store/DelegatingObjectStoreTransaction.h"

#include <boost/bind/bind.hpp>

namespace Dml
{
    namespace
    {
        // The tag in the low half, the site in the high half.
        const std::uint64_t kStartTransactionJobTag = 0x1564E321321CA366ULL;

        // Holds the gateway for the transaction it wraps and gives it back
        // when the commit completes, before the caller hears of it.
        class ExclusiveTransaction : public DelegatingObjectStoreTransaction
        {
        public:
            // The flag is taken over: copying an auto_ptr empties its source, so the job that
            // passed it has nothing left to release.
            ExclusiveTransaction(
                std::auto_ptr<ObjectStoreTransaction>& inner, std::auto_ptr<Async::Gateway::Flag>& flag)
                : DelegatingObjectStoreTransaction(inner), m_flag(flag)
            {
            }

            // An uncommitted transaction may undo its changes while it goes:
            // the next one must not be let in before that has finished, so
            // the flag goes last here.
            ~ExclusiveTransaction() override
            {
                // C++ would destroy m_flag before the base class and what that holds, so the inner
                // transaction has to be ended by hand first. After a completed commit m_flag is
                // already empty and its reset does nothing.
                DestroyInner();
                m_flag.reset();
            }

            boost::shared_ptr<Async::Job> Commit(Async::ActionHandler& handler) override
            {
                typedef Async::Detail::CustomActionHandler<boost::function<void(const Common::Error&)>> Releasing;
                // The bind drops the Error it is called with, so ReleaseFlag does the same for a
                // failed result as for a good one. It also holds a bare `this`: the transaction
                // has to outlive its commit.
                const boost::shared_ptr<Releasing> releasing = Common::MakeShared<Releasing>(
                    boost::function<void(const Common::Error&)>(boost::bind(&ExclusiveTransaction::ReleaseFlag, this)),
                    handler);
                // The handler travels with the job, because the local pointer is gone once this
                // function returns.
                return Async::Detail::MakeLifeCycleJob(DelegatingObjectStoreTransaction::Commit(*releasing), releasing);
            }

        private:
            void ReleaseFlag() { m_flag.reset(); }

            std::auto_ptr<Async::Gateway::Flag> m_flag;
        };
    }

    OneTransactionStore::OneTransactionStore() : m_gateway("One transaction Store gateway") {}

    OneTransactionStore::~OneTransactionStore() {}

    boost::shared_ptr<Async::Job> OneTransactionStore::BeginTransaction(
        std::auto_ptr<ObjectStoreTransaction>& transaction, Async::ActionHandler& handler)
    {
        const boost::shared_ptr<StartTransactionJob> job = Common::MakeShared<StartTransactionJob>(transaction, *this);
        job->Start(handler);
        return job;
    }

    OneTransactionStore::StartTransactionJob::StartTransactionJob(
        std::auto_ptr<ObjectStoreTransaction>& out, OneTransactionStore& store)
        : m_out(&out), m_store(store)
    {
    }

    Async::EntityDescription OneTransactionStore::StartTransactionJob::Describe() const
    {
        return Async::MakeCatalogueDescription(kStartTransactionJobTag, Common::Msg::DmlOneTransactionStoreGatewayJob);
    }

    namespace
    {
        typedef boost::shared_ptr<Async::Job> (OneTransactionStore::StartTransactionJob::*StepCall)(
            Async::ActionHandler&);

        // Pointers to the private steps are formed inside the job's own members, where access is
        // checked; calling through them here needs no further access.
        struct MemberCall
        {
            OneTransactionStore::StartTransactionJob& job;
            StepCall call;

            boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler) { return (job.*call)(handler); }
        };
    }

    void OneTransactionStore::StartTransactionJob::Start(Async::ActionHandler& client)
    {
        // No owner: the gateway's and the store's errors reach the caller unchanged.
        GetControl().Initialize(client, &m_finalStep, nullptr);
        m_finalStep.Set(this, &StartTransactionJob::OnFailure);
        MemberCall call = {*this, &StartTransactionJob::Capture};
        Async::ActionRefAdaptor<MemberCall> action(call);
        // Set before Start, so the step is in place whenever the completion arrives. The action is
        // a local of this frame; the captured flag goes to a field, which lasts.
        m_nextStep.Set(this, &StartTransactionJob::OnGranted);
        GetControl().Start(action, &m_nextStep);
    }

    boost::shared_ptr<Async::Job> OneTransactionStore::StartTransactionJob::Capture(Async::ActionHandler& handler)
    {
        return m_store.m_gateway.Capture(m_flag, handler);
    }

    // Opens into the job's own pointer, not the caller's, so the caller cannot get hold of a
    // transaction that lacks the flag.
    boost::shared_ptr<Async::Job> OneTransactionStore::StartTransactionJob::Open(Async::ActionHandler& handler)
    {
        return m_store.OpenTransaction(m_transaction, handler);
    }

    Common::Error OneTransactionStore::StartTransactionJob::OnGranted()
    {
        MemberCall call = {*this, &StartTransactionJob::Open};
        Async::ActionRefAdaptor<MemberCall> action(call);
        m_nextStep.Set(this, &StartTransactionJob::OnOpened);
        GetControl().Start(action, &m_nextStep);
        return Common::Error();
    }

    Common::Error OneTransactionStore::StartTransactionJob::OnOpened()
    {
        try
        {
            // The one write to the caller's pointer: after a failed start it still holds what it
            // held before.
            m_out->reset(new ExclusiveTransaction(m_transaction, m_flag));
        }
        catch (...)
        {
            ReleaseHeld();
            throw;
        }
        GetControl().FinishWithSuccess();
        return Common::Error();
    }

    Common::Error OneTransactionStore::StartTransactionJob::OnFailure(const Common::Error& result)
    {
        ReleaseHeld();
        return result;
    }

    void OneTransactionStore::StartTransactionJob::ReleaseHeld()
    {
        // Transaction before flag, in the same order as ~ExclusiveTransaction. Pointers that have
        // already moved on are empty, and resetting them changes nothing.
        m_transaction.reset();
        m_flag.reset();
    }
}
