/*
 * Runs a client's action as a work item of the execution service and brings the result back to the
 * client's handler. Execute wraps the action in a Call; the service then calls Run, which starts
 * the action inside the asynchronizer's environment. The service reports the work item to WorkDone
 * and the action reports to ActionDone, in either order. A started action answers the client
 * through ActionDone, one that never started through OnWorkDone.
 */
#include "standins/HostAsynchronizer.h"

#include "async/Errors.h"
#include "async/Work.h"
#include "standins/ExecutionService.h"

#include <exception>
#include <mutex>

namespace Host
{
    namespace
    {
        // Marks both refusals in Execute and cancellations before the start, so the error code has
        // to tell the two apart.
        const std::uint64_t kRefusedTag = 0x4057000000000010ULL;
        const std::uint64_t kActionThrewTag = 0x4057000000000011ULL;
    }

    // One action handed to the host: the service's work item, the action's
    // run in the host context and the client's completion. It keeps itself
    // until both the work item and the action have completed.
    class HostAsynchronizer::Call : public Async::BaseJob, public Async::Work
    {
    public:
        // Copying the auto_ptr takes the action over and leaves the caller's pointer empty. The
        // count starts at 2: one share for the work item, one for the action.
        Call(std::auto_ptr<Async::Action>& action, Async::ActionHandler& client, std::uint32_t environment,
            const boost::shared_ptr<std::atomic<std::size_t>>& runs)
            : m_action(action),
              m_client(client),
              m_environment(environment),
              m_runs(runs),
              m_workDone(*this),
              m_actionDone(*this),
              m_started(false),
              m_cancelled(false),
              m_outstanding(2)
        {
        }

        void Start(ExecutionService& service, const boost::shared_ptr<Call>& self)
        {
            // Must come before Execute: an inline service completes the work before Execute
            // returns, and the last Release has to find this reference to drop it. Set afterwards,
            // it would keep the call alive for good.
            m_self = self;
            service.Execute(*this, m_workDone);
        }

        // Before the action starts this only sets the flag; the item stays with the service, and
        // the client hears of it when Run returns the cancelled error.
        void Cancel() override
        {
            boost::shared_ptr<Async::Job> job;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_cancelled = true;
                job = m_actionJob;
            }
            // Done outside the lock, because a job that completes its handler inside Cancel can
            // reach Release, which takes the same non-recursive mutex.
            if (job)
                job->Cancel();
        }

        Common::Error Run() override
        {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (m_cancelled)
                    return Async::MakeCancelledError(kRefusedTag);
                m_started = true;
            }
            ++*m_runs;
            const std::uint32_t previous = ExecutionService::SwapCurrentEnvironment(m_environment);
            boost::shared_ptr<Async::Job> job;
            try
            {
                job = m_action->Execute(m_actionDone);
            }
            catch (...)
            {
                // The convention forbids it; the client must still hear once.
                m_actionDone.Complete(Common::Error(
                    kActionThrewTag, Async::kOperationUnknownExceptionCode, "host stand-in: the action threw"));
            }
            // The thread belongs to the pool or to the caller, so it must not stay in the action's
            // environment.
            ExecutionService::SwapCurrentEnvironment(previous);
            bool cancel = false;
            {
                // A Cancel that came while the action was starting found no job to forward to.
                // Storing the job and reading the flag under one lock catches it here.
                std::lock_guard<std::mutex> lock(m_lock);
                m_actionJob = job;
                cancel = m_cancelled && job;
            }
            if (cancel)
                job->Cancel();
            // Speaks for the work item only: once the action has started, OnWorkDone ignores this
            // result, even if the action threw.
            return Common::Error();
        }

    private:
        class WorkDone : public Async::ActionHandler
        {
        public:
            explicit WorkDone(Call& call) : m_call(call) {}
            void Complete(const Common::Error& result) override { m_call.OnWorkDone(result); }

        private:
            Call& m_call;
        };

        class ActionDone : public Async::ActionHandler
        {
        public:
            explicit ActionDone(Call& call) : m_call(call), m_completed(false) {}
            void Complete(const Common::Error& result) override
            {
                // An action that completes its handler and then throws gets here twice; the first
                // result wins and the share is released once.
                if (m_completed.exchange(true))
                    return;
                m_call.OnActionDone(result);
            }

        private:
            Call& m_call;
            std::atomic<bool> m_completed;
        };

        void OnWorkDone(const Common::Error& result)
        {
            bool started = false;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                started = m_started;
            }
            if (started)
            {
                Release(1);
                return;
            }
            // Cancelled, or the service stopped, before the action ran.
            m_client.Complete(result.Succeeded() ? Async::MakeCancelledError(kRefusedTag) : result);
            // An action that never ran will not report, so its share is given up here as well.
            Release(2);
        }

        void OnActionDone(const Common::Error& result)
        {
            m_client.Complete(result);
            Release(1);
        }

        void Release(int count)
        {
            // fetch_sub returns the count before the subtraction, so only the caller that reaches
            // zero goes on: the second of two Release(1) calls sees 1, a single Release(2) sees 2.
            if (m_outstanding.fetch_sub(count) != count)
                return;
            // Declared outside the locked block so that the reference, perhaps the last, is
            // dropped after the mutex is unlocked.
            boost::shared_ptr<Call> self;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                self.swap(m_self);
                m_actionJob.reset();
            }
        }

        std::auto_ptr<Async::Action> m_action;
        Async::ActionHandler& m_client;
        const std::uint32_t m_environment;
        boost::shared_ptr<std::atomic<std::size_t>> m_runs;
        WorkDone m_workDone;
        ActionDone m_actionDone;
        std::mutex m_lock;
        bool m_started;
        bool m_cancelled;
        boost::shared_ptr<Async::Job> m_actionJob;
        std::atomic<int> m_outstanding;
        boost::shared_ptr<Call> m_self;
    };

    HostAsynchronizer::HostAsynchronizer(ExecutionService& service)
        : m_service(service),
          m_environment(ExecutionService::NewEnvironmentId()),
          m_refusing(false),
          m_calls(0),
          m_refused(0),
          m_runs(new std::atomic<std::size_t>(0))
    {
    }

    boost::shared_ptr<Async::Job> HostAsynchronizer::Execute(
        std::auto_ptr<Async::Action>& action, Async::ActionHandler& handler)
    {
        ++m_calls;
        if (m_refusing.load() || !action.get())
        {
            ++m_refused;
            handler.Complete(
                Common::Error(kRefusedTag, kRefusedCode, "host stand-in: the asynchronizer refused the action"));
            return boost::shared_ptr<Async::Job>();
        }
        const boost::shared_ptr<Call> call(new Call(action, handler, m_environment, m_runs));
        call->Start(m_service, call);
        return call;
    }
}
