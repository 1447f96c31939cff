#include "dml/post/ServerView.h"

#include "async/Completion.h"
#include "async/LifeCycle.h"
#include "async/StepComposition.h"
#include "common/MakeShared.h"
#include "common/MessageCatalogue.h"
#include "dml/store/Errors.h"

#include <utility>

namespace Dml
{
    namespace
    {
        // The tag in the low half, the site in the high half.
        const std::uint64_t kPendingReadJobTag = 0xE99C72EEF836F2D4ULL;
        const std::uint64_t kShutdownJobTag = 0xE99C72EEF836F307ULL;
        const std::uint64_t kReadAfterDisposeTag = 0xE99C72EEF836F2FDULL;

        void DescribeShutdown(Async::EntityDescription& description)
        {
            description = Async::MakeCatalogueDescription(kShutdownJobTag, Common::Msg::DmlViewShutdownJob);
        }

        class ContentReadAction : public Async::Action
        {
        public:
            ContentReadAction(Async::ObjectReader<Message>& reader, Async::ObjectConsumer<Message>& consumer)
                : m_reader(reader), m_consumer(consumer)
            {
            }

            boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
            {
                return m_reader.Read(m_consumer, handler);
            }

        private:
            Async::ObjectReader<Message>& m_reader;
            Async::ObjectConsumer<Message>& m_consumer;
        };

        // The deleter of the handle a reader holds: the last copy cancels a
        // read still waiting, whose completion then lets the job go.
        class ReadHandleRelease
        {
        public:
            explicit ReadHandleRelease(const boost::shared_ptr<PendingReadJob>& job) : m_job(job) {}
            // The handle's count copies its deleter on the way in, twice;
            // each copy hands the job on, so that it is counted once.
            ReadHandleRelease(const ReadHandleRelease& other) : m_job(std::move(other.m_job)) {}
            ReadHandleRelease& operator=(const ReadHandleRelease&) = delete;

            void operator()(Async::Job*)
            {
                boost::shared_ptr<PendingReadJob> job;
                job.swap(m_job);
                if (job && !job->IsCompleted())
                    job->Cancel();
            }

        private:
            mutable boost::shared_ptr<PendingReadJob> m_job;
        };

        // What a dispose waiting for a cancelled read keeps alive.
        struct DisposeHold
        {
            boost::shared_ptr<Async::ObjectReader<Message>> reader;
            boost::shared_ptr<PendingReadJob> read;
        };
    }

    PendingReadJob::PendingReadJob(const PresentationContext& context, SubscriptionReader& reader)
        : m_endpoint(nullptr), m_completed(false), m_over(false), m_relay(*this)
    {
        if (context.fullObjects)
        {
            m_rawEndpoint.emplace(reader, context.selection, context.factory);
            m_endpoint = &*m_rawEndpoint;
        }
        else
        {
            m_keyEndpoint.emplace(reader, context.selection, context.factory);
            m_endpoint = &*m_keyEndpoint;
        }
    }

    Async::EntityDescription PendingReadJob::Describe() const
    {
        return Async::MakeCatalogueDescription(kPendingReadJobTag, Common::Msg::DmlServerViewPendingReadJob);
    }

    // The waiter is left to the relay, which completes it after the reader's
    // handler: a dispose that waits for a read completes after it.
    Common::Error PendingReadJob::ProcessResult(const Common::Error& result)
    {
        // Nothing orders this flag against another: release is enough.
        m_completed.store(true, std::memory_order_release);
        return result;
    }

    void PendingReadJob::Relay::Complete(const Common::Error& result)
    {
        try
        {
            m_client->Complete(result);
        }
        catch (...)
        {
            m_job.WaitCompletionJob::ProcessResult(result);
            m_job.m_over.store(true, std::memory_order_release);
            throw;
        }
        m_job.WaitCompletionJob::ProcessResult(result);
        m_job.m_over.store(true, std::memory_order_release);
    }

    void PendingReadJob::Complete(const Common::Error& result)
    {
        // Let go once the handler and the waiter have had the result: this
        // may be the last hold.
        boost::shared_ptr<PendingReadJob> self;
        self.swap(m_self);
        WaitCompletionJob::Complete(result);
    }

    boost::shared_ptr<Async::Job> PendingReadJob::StartRead(const boost::shared_ptr<PendingReadJob>& self,
        Async::ObjectReader<Message>& reader, Async::ActionHandler& client)
    {
        const boost::shared_ptr<Async::Job> handle(self.get(), ReadHandleRelease(self));
        ContentReadAction action(reader, *m_endpoint);
        m_relay.SetClient(client);
        m_self = self;
        Start(action, m_relay);
        return handle;
    }

    class ServerView::ShutdownJob : public Async::Detail::ObjectMethodComposition<ServerView>
    {
    public:
        ShutdownJob() : Async::Detail::ObjectMethodComposition<ServerView>(&DescribeShutdown) {}

        void Start(ServerView& view, Async::ActionHandler& client)
        {
            StartSteps(&view, client, Async::StepDescriptor<ServerView>(&ServerView::DisposeStep, nullptr));
        }
    };

    ServerView::ServerView(
        std::auto_ptr<ContentReader>& reader, DisposeManager& manager, const PresentationContext& context)
        : DisposableBase(manager), m_contentReader(reader.release()), m_context(context), m_disposed(false)
    {
        Attach();
    }

    ServerView::~ServerView() { Detach(); }

    boost::shared_ptr<Async::Job> ServerView::Read(SubscriptionReader& reader, Async::ActionHandler& handler)
    {
        boost::shared_ptr<Async::ObjectReader<Message>> content;
        {
            Common::MutexLock lock(m_lock);
            if (!m_disposed)
                content = m_contentReader;
        }
        if (!content)
        {
            return Async::CompleteWithError(
                handler, MakeError(kReadAfterDisposeTag, kDisposedObjectCode, Common::Msg::DmlDisposedObject));
        }

        const boost::shared_ptr<PendingReadJob> job = Common::MakeShared<PendingReadJob>(m_context, reader);
        const boost::shared_ptr<Async::Job> handle = job->StartRead(job, *content, handler);
        // Over inside the call: a dispose would find nothing to cancel or to
        // wait for, and the handle's release would do nothing, so the layers
        // above need keep nothing either.
        if (job->IsOver())
            return boost::shared_ptr<Async::Job>();

        bool disposedMeanwhile = false;
        {
            Common::MutexLock lock(m_lock);
            if (m_disposed)
            {
                disposedMeanwhile = true;
            }
            else
            {
                // A read already over (a refused second one among them) must
                // not hide a waiting one from Dispose.
                const boost::shared_ptr<PendingReadJob> previous = m_pendingRead.lock();
                if (!job->IsCompleted() || !previous || previous->IsCompleted())
                    m_pendingRead = job;
            }
        }
        // The dispose step has not seen this read: it is cancelled here.
        if (disposedMeanwhile)
            job->Cancel();
        return handle;
    }

    boost::shared_ptr<Async::Job> ServerView::Dispose(Async::ActionHandler& handler)
    {
        const boost::shared_ptr<ShutdownJob> job = Common::MakeShared<ShutdownJob>();
        job->Start(*this, handler);
        return job;
    }

    boost::shared_ptr<Async::Job> ServerView::DisposeStep(Async::ActionHandler& handler)
    {
        const boost::shared_ptr<DisposeHold> hold = Common::MakeShared<DisposeHold>();
        {
            Common::MutexLock lock(m_lock);
            hold->reader.swap(m_contentReader);
            m_disposed = true;
            hold->read = m_pendingRead.lock();
            m_pendingRead.reset();
        }
        if (!hold->read)
            return Async::CompleteWithSuccess(handler);
        hold->read->Cancel();
        return Async::Detail::MakeLifeCycleJob(hold->read->Wait(handler), hold);
    }
}
