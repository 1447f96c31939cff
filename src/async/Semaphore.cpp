/*
 * Lets a limited number of bound actions run at once and queues the rest. A bound action passes
 * its inner action to the shared logic, which wraps it in a job that either takes a slot and
 * starts on the calling thread or joins the queue. The job stands between action and client: it
 * receives the result, passes it on, then gives the slot back so that the next queued job can
 * start. The mutex guards only the count and the queue; actions and clients are called outside it.
 */
#include "async/Semaphore.h"

#include "async/Completion.h"
#include "async/Errors.h"
#include "async/ExecuteWork.h"
#include "common/AsyncService.h"
#include "common/MakeShared.h"
#include "common/MessageCatalogue.h"
#include "common/ThreadLocalStorage.h"

namespace Async
{
    namespace
    {
        const std::uint64_t kSemaphoreJobTag = 0xD7761D47EDEB39A1ULL;
        const std::uint64_t kQueuedRequestCancelledTag = 0xD7761D47EDEB3995ULL;
        const std::uint64_t kBoundActionReusedTag = 0xD7761D47EDEB39B3ULL;

        // Shares ownership of the logic, so it can still be executed after the Semaphore that made
        // it is gone.
        class BoundAction : public Action
        {
        public:
            BoundAction(const boost::shared_ptr<Detail::SemaphoreLogic>& logic, std::auto_ptr<Action> action)
                : m_logic(logic), m_action(action)
            {
            }

            boost::shared_ptr<Job> Execute(ActionHandler& handler) override
            {
                // The call below passes the auto_ptr by value, which empties m_action, so a second
                // Execute ends here with a logic error given to the handler.
                if (!m_action.get())
                    return CompleteWithError(handler, MakeLogicError(kBoundActionReusedTag));
                return m_logic->Execute(m_action, handler);
            }

        private:
            boost::shared_ptr<Detail::SemaphoreLogic> m_logic;
            std::auto_ptr<Action> m_action;
        };
    }

    // A shared_ptr must own the logic from the start, because its Execute calls shared_from_this.
    Semaphore::Semaphore() : m_logic(new Detail::SemaphoreLogic(1)) {}

    Semaphore::~Semaphore() {}

    std::auto_ptr<Action> Semaphore::Bind(std::auto_ptr<Action> action)
    {
        return std::auto_ptr<Action>(new BoundAction(m_logic, action));
    }

    namespace Detail
    {
        SemaphoreLogic::SemaphoreLogic(std::uint32_t capacity) : m_capacity(capacity), m_held(0) {}

        boost::shared_ptr<Job> SemaphoreLogic::Execute(std::auto_ptr<Action> action, ActionHandler& handler)
        {
            const boost::shared_ptr<SemaphoreLogic> self = shared_from_this();
            // Captured at the request, since a queued job starts later and perhaps on another
            // thread. It stays empty when there is no service.
            boost::shared_ptr<ThreadEnvironment> environment;
            if (Service* service = Common::GetAsyncService())
                environment = service->GetThreadEnvironment();
            const boost::shared_ptr<SemaphoreJob> job =
                Common::MakeShared<SemaphoreJob>(self, action, handler, environment);
            if (TryAcquire(job))
            {
                RunNow(*job);
                // A completion inside the start left the queued requests to us.
                StartPending();
            }
            return job;
        }

        bool SemaphoreLogic::TryAcquire(const boost::shared_ptr<SemaphoreJob>& job)
        {
            Common::MutexLock lock(m_mutex);
            // Unlimited jobs are not counted. Release skips its decrement to match, or the
            // unsigned count would wrap below zero.
            if (m_capacity == 0)
                return true;
            // A free slot goes to a newcomer only when nobody is queued: a
            // release whose queued successor has not started yet must not be
            // overtaken.
            if (m_held < m_capacity && m_waiting.empty())
            {
                ++m_held;
                return true;
            }
            // The queue now holds the job and the job holds this logic, a cycle that keeps both
            // alive until TakeNext pops the entry.
            m_waiting.push_back(job);
            return false;
        }

        void SemaphoreLogic::RunNow(SemaphoreJob& job)
        {
            // The calling thread's own environment stays in force.
            job.m_environment.reset();
            job.m_runningClient = job.m_pendingClient.exchange(nullptr);
            job.Start();
        }

        boost::shared_ptr<SemaphoreLogic::SemaphoreJob> SemaphoreLogic::TakeNext()
        {
            // With capacity 1, nothing held and a queue of cancelled B, then C, the first pass
            // drops B without counting it and the second returns C with m_held at 1.
            while (!m_waiting.empty() && (m_capacity == 0 || m_held < m_capacity))
            {
                const boost::shared_ptr<SemaphoreJob> job = m_waiting.front();
                m_waiting.pop_front();
                // A cancelled request has no client and is skipped.
                if (ActionHandler* client = job->m_pendingClient.exchange(nullptr))
                {
                    job->m_runningClient = client;
                    if (m_capacity != 0)
                        ++m_held;
                    return job;
                }
            }
            return boost::shared_ptr<SemaphoreJob>();
        }

        bool SemaphoreLogic::StartNext()
        {
            boost::shared_ptr<SemaphoreJob> job;
            {
                Common::MutexLock lock(m_mutex);
                job = TakeNext();
            }
            if (!job)
                return false;
            // Runs after the lock is gone, because an action that completes inside its start locks
            // the same mutex in Release.
            job->Start();
            return true;
        }

        void SemaphoreLogic::StartPending()
        {
            // Say B and C wait for one slot. If B completes inside its start, Release only lowers
            // the count and the next pass starts C, so the stack does not grow with the queue.
            while (StartNext())
            {
            }
        }

        void SemaphoreLogic::Release(std::uint32_t runner)
        {
            {
                Common::MutexLock lock(m_mutex);
                if (m_capacity != 0)
                    --m_held;
            }
            // Equal ids mean that this completion came from inside Start, whose caller goes on to
            // take the next job itself.
            if (runner != Common::GetCurrentThreadId())
                StartPending();
        }

        SemaphoreLogic::SemaphoreJob::SemaphoreJob(const boost::shared_ptr<SemaphoreLogic>& logic,
            std::auto_ptr<Action> action, ActionHandler& client,
            const boost::shared_ptr<ThreadEnvironment>& environment)
            : m_logic(logic),
              m_action(action),
              m_environment(environment),
              m_pendingClient(&client),
              m_runningClient(nullptr),
              m_runner(kNoRunner)
        {
        }

        EntityDescription SemaphoreLogic::SemaphoreJob::Describe() const
        {
            return MakeCatalogueDescription(kSemaphoreJobTag, Common::Msg::AsyncSemaphorePendingActionJob);
        }

        void SemaphoreLogic::SemaphoreJob::Start()
        {
            // Must be set before Perform, so that a completion inside it is recognised by Release.
            m_runner.store(Common::GetCurrentThreadId());
            // Moved to a local, so the action is destroyed when Start returns, even if its result
            // is still to come.
            const std::auto_ptr<Action> action(m_action);
            {
                const ThreadEnvironmentScope scope(m_environment);
                m_control.Perform(*action, *this, this);
            }
            m_runner.store(kNoRunner);
        }

        void SemaphoreLogic::SemaphoreJob::Complete(const Common::Error& result)
        {
            // The client may release this job.
            const std::uint32_t runner = m_runner.load();
            ActionHandler* const client = m_runningClient;
            const boost::shared_ptr<SemaphoreLogic> logic = m_logic;
            client->Complete(result);
            // The slot goes back only after the client has its result. With capacity 1, a request
            // the client makes from inside Complete is therefore queued, and picked up after this
            // release.
            logic->Release(runner);
        }

        void SemaphoreLogic::SemaphoreJob::Cancel()
        {
            // The exchange settles the race with TakeNext: whoever gets the non-null pointer owns
            // the client, so it is not completed twice.
            if (ActionHandler* client = m_pendingClient.exchange(nullptr))
            {
                // Still queued: it stays there and is skipped at the head.
                delete m_action.release();
                client->Complete(MakeCancelledError(kQueuedRequestCancelledTag));
                return;
            }
            m_control.Cancel();
        }
    }
}
