#pragma once

#include "async/Job.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <utility>

namespace Async
{
    namespace Detail
    {
        // Stands between a running job and its client for the job's one
        // completion. It keeps what the job needs alive until that completion
        // has come, so that nothing the job started completes into freed
        // memory, and it forwards the result unless the client has been
        // withdrawn: a client that let go of the job may be gone.
        class WithdrawableRelay : public ActionHandler
        {
        public:
            WithdrawableRelay() : m_client(nullptr) {}

            // Before the job starts. By value: a caller's handle of another
            // type converts into it, and it moves on from there.
            void Arm(ActionHandler& client, boost::shared_ptr<void> keepAlive)
            {
                m_keepAlive = std::move(keepAlive);
                // Whatever hands the job to another thread publishes this.
                m_client.store(&client, std::memory_order_release);
            }

            void Complete(const Common::Error& result) override
            {
                // This may be the last hold of the job and of this relay.
                boost::shared_ptr<void> kept;
                kept.swap(m_keepAlive);
                if (ActionHandler* const client = m_client.exchange(nullptr))
                    client->Complete(result);
            }

            // True while the client still waited for the result.
            bool Withdraw() { return m_client.exchange(nullptr) != nullptr; }

            // True once the client has had the result, or has been withdrawn.
            bool IsOver() const { return m_client.load() == nullptr; }

            // For a start that threw: nothing will complete the relay.
            void Disarm()
            {
                m_client.store(nullptr);
                m_keepAlive.reset();
            }

        private:
            std::atomic<ActionHandler*> m_client;
            boost::shared_ptr<void> m_keepAlive;
        };

        // The deleter of the handle a client holds: the last copy withdraws
        // the client and cancels the job if it still runs. The job lives on
        // until its completion has reached the relay.
        class WithdrawingRelease
        {
        public:
            WithdrawingRelease(WithdrawableRelay& relay, boost::shared_ptr<Job> job, boost::shared_ptr<void> hold)
                : m_relay(&relay), m_job(std::move(job)), m_hold(std::move(hold))
            {
            }
            // A handle's count copies its deleter on the way in, twice; each
            // copy hands the holds on, so that they are counted once.
            WithdrawingRelease(const WithdrawingRelease& other)
                : m_relay(other.m_relay), m_job(std::move(other.m_job)), m_hold(std::move(other.m_hold))
            {
            }
            WithdrawingRelease& operator=(const WithdrawingRelease&) = delete;

            void operator()(Job*)
            {
                boost::shared_ptr<Job> job;
                boost::shared_ptr<void> hold;
                job.swap(m_job);
                hold.swap(m_hold);
                if (m_relay->Withdraw() && job)
                    job->Cancel();
            }

        private:
            WithdrawableRelay* m_relay;
            mutable boost::shared_ptr<Job> m_job;
            // Keeps the relay alive for the release.
            mutable boost::shared_ptr<void> m_hold;
        };
    }
}
