#pragma once

#include "async/OneStepJob.h"
#include "common/Mutex.h"
#include "dml/post/ContentReader.h"
#include "dml/post/Disposables.h"
#include "dml/post/PostOffice.h"
#include "dml/post/PresentationEndpoint.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

namespace Dml
{
    // One read of a server view; owns the endpoint the read delivers through.
    // Once started it keeps itself alive until its completion has come, so
    // the queue never reaches a gone endpoint or handler, whoever let go of
    // the job first. Its waiter learns of the completion only after the
    // reader's handler has had it.
    class PendingReadJob : public Async::WaitCompletionJob
    {
    public:
        // The endpoint CreatePresentationEndpoint would make, made inside
        // the job.
        PendingReadJob(const PresentationContext& context, SubscriptionReader& reader);

        Async::EntityDescription Describe() const override;
        Common::Error ProcessResult(const Common::Error& result) override;
        void Complete(const Common::Error& result) override;

        // Starts the read of the reader into the endpoint. The handle
        // returned cancels a read still waiting when its last copy goes.
        boost::shared_ptr<Async::Job> StartRead(const boost::shared_ptr<PendingReadJob>& self,
            Async::ObjectReader<Message>& reader, Async::ActionHandler& client);

        bool IsCompleted() const { return m_completed.load(std::memory_order_acquire); }
        // The reader's handler and the waiter have had the result.
        bool IsOver() const { return m_over.load(std::memory_order_acquire); }

    private:
        // Completes the reader's handler, then the waiter.
        class Relay : public Async::ActionHandler
        {
        public:
            explicit Relay(PendingReadJob& job) : m_job(job), m_client(nullptr) {}

            void SetClient(Async::ActionHandler& client) { m_client = &client; }
            void Complete(const Common::Error& result) override;

        private:
            PendingReadJob& m_job;
            Async::ActionHandler* m_client;
        };

        boost::optional<PresentationEndpoint> m_keyEndpoint;
        boost::optional<RawPresentationEndpoint> m_rawEndpoint;
        Async::ObjectConsumer<Message>* m_endpoint;
        std::atomic<bool> m_completed;
        std::atomic<bool> m_over;
        Relay m_relay;
        // Set while the read runs.
        boost::shared_ptr<PendingReadJob> m_self;
    };

    // The live subscription over a view's change stream. It may outlive the
    // core whose dispose manager lists it: it is disposed with the core and
    // leaves the destroyed manager alone. Its owner may destroy it on any
    // thread, also while the core disposes it (the destructor waits for that
    // dispose); a read's job may be let go of at any time, and its last
    // handle cancels a read still waiting.
    // A read completes inside the call, inside the cancel, or on the thread
    // that commits the changes it waited for.
    class ServerView : public Subscription, public DisposableBase
    {
    public:
        // Takes the reader over and registers with the manager.
        ServerView(std::auto_ptr<ContentReader>& reader, DisposeManager& manager, const PresentationContext& context);
        ~ServerView() override;

        // The caller holds the job until its handler has been completed.
        boost::shared_ptr<Async::Job> Read(SubscriptionReader& reader, Async::ActionHandler& handler) override;
        // Completes once a waiting read has been cancelled and has completed.
        boost::shared_ptr<Async::Job> Dispose(Async::ActionHandler& handler) override;

    private:
        class ShutdownJob;

        boost::shared_ptr<Async::Job> DisposeStep(Async::ActionHandler& handler);

        // The lock also guards the content reader: a read takes its copy
        // under it, and the dispose step takes it away under it.
        boost::shared_ptr<Async::ObjectReader<Message>> m_contentReader VQA_GUARDED_BY(m_lock);
        const PresentationContext m_context;
        Common::Mutex m_lock;
        boost::weak_ptr<PendingReadJob> m_pendingRead VQA_GUARDED_BY(m_lock);
        bool m_disposed VQA_GUARDED_BY(m_lock);
    };
}
