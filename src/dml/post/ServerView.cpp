#include "dml/post/ServerView.h"

#include "async/Completion.h"
#include "async/LifeCycle.h"
#include "async/StepComposition.h"
#include "common/MessageCatalogue.h"
#include "dml/store/Errors.h"

#include <boost/make_shared.hpp>

namespace Dml
{
    namespace
    {
        // The tag in the low half, the site in the high half.
        const std::uint64_t kPendingReadJobTag = 0xE99C72EEF836F2D4ull;
        const std::uint64_t kShutdownJobTag = 0xE99C72EEF836F307ull;
        const std::uint64_t kReadAfterDisposeTag = 0xE99C72EEF836F2FDull;

        void DescribeShutdown(Async::EntityDescription& description)
        {
            description = Async::MakeCatalogueDescription(kShutdownJobTag, Common::Msg::DmlViewShutdownJob);
        }

        class ContentReadAction : public Async::Action
        {
        public:
            ContentReadAction(Async::ObjectReader<Message>& reader, Async::ObjectConsumer<Message>& consumer)
                : m_reader(reader)
                , m_consumer(consumer)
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

        // What a dispose waiting for a cancelled read keeps alive.
        struct DisposeHold
        {
            boost::shared_ptr<Async::ObjectReader<Message>> reader;
            boost::shared_ptr<PendingReadJob> read;
        };
    }

    PendingReadJob::PendingReadJob(std::auto_ptr<Async::ObjectConsumer<Message>>& endpoint)
        : m_endpoint(endpoint.release())
        , m_completed(false)
    {
    }

    PendingReadJob::~PendingReadJob()
    {
        if (!m_completed.load())
            Cancel();
    }

    Async::EntityDescription PendingReadJob::Describe() const
    {
        return Async::MakeCatalogueDescription(kPendingReadJobTag, Common::Msg::DmlServerViewPendingReadJob);
    }

    Common::Error PendingReadJob::ProcessResult(const Common::Error& result)
    {
        m_completed.store(true);
        return WaitCompletionJob::ProcessResult(result);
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
        : m_contentReader(reader.release())
        , m_context(context)
        , m_disposed(false)
        , m_disposeManager(&manager)
    {
        manager.Add(this);
    }

    ServerView::~ServerView()
    {
        DisposeManager* manager = nullptr;
        {
            Common::MutexLock lock(m_lock);
            manager = m_disposeManager;
            m_disposeManager = nullptr;
        }
        // Not under the view's lock, which a Dispose takes; also once
        // disposed, so that the manager holds this back while a dispose-all
        // is still in this view's Dispose.
        if (manager)
            manager->Remove(this);
    }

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

        std::auto_ptr<Async::ObjectConsumer<Message>> endpoint = CreatePresentationEndpoint(m_context, reader);
        const boost::shared_ptr<PendingReadJob> job = boost::make_shared<PendingReadJob>(endpoint);
        ContentReadAction action(*content, job->GetEndpoint());
        job->Start(action, handler);

        bool disposedMeanwhile = false;
        {
            Common::MutexLock lock(m_lock);
            if (m_disposed)
            {
                disposedMeanwhile = true;
            }
            else
            {
                // A read refused beside a waiting one must not hide it from Dispose.
                const boost::shared_ptr<PendingReadJob> previous = m_pendingRead.lock();
                if (!previous || previous->IsCompleted())
                    m_pendingRead = job;
            }
        }
        if (disposedMeanwhile)
            job->Cancel();
        return job;
    }

    boost::shared_ptr<Async::Job> ServerView::Dispose(Async::ActionHandler& handler)
    {
        const boost::shared_ptr<ShutdownJob> job = boost::make_shared<ShutdownJob>();
        job->Start(*this, handler);
        return job;
    }

    boost::shared_ptr<Async::Job> ServerView::DisposeStep(Async::ActionHandler& handler)
    {
        const boost::shared_ptr<DisposeHold> hold = boost::make_shared<DisposeHold>();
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
