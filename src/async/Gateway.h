#pragma once

#include "async/EnvironmentPreservingHandler.h"
#include "async/StepComposition.h"
#include "async/TailRecursion.h"
#include "common/Mutex.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

namespace Async
{
    namespace Detail
    {
        class GatewayLogic;
    }

    // An asynchronous first-in-first-out reader/writer lock for jobs. No
    // thread ever blocks on it: a request that cannot be granted at once
    // waits in the queue and is granted on the thread that releases the
    // gate; once that thread has granted its share, the host service's
    // threads grant the rest. Grants go strictly from the head of the queue.
    //
    // Handles and threads: a request's handler is completed once, inside
    // Capture, on the thread that releases the gate (or cancels the
    // request), or on a host service thread that continues the grants.
    // Letting go of a request's job neither cancels nor withdraws it: the
    // flag slot and the handler must stay valid until the handler has been
    // completed (a gateway job keeps its own slot alive for this). The
    // gateway object may go while requests wait; flags may be released or
    // destroyed on any thread.
    class Gateway : private Common::NonCopyable
    {
    public:
        // A held capture; destroying it releases it.
        class Flag : private Common::NonCopyable
        {
        public:
            virtual ~Flag() {}
            // Later calls do nothing.
            virtual void Release() = 0;
        };

        explicit Gateway(const char* name = nullptr);
        // Born held exclusively; the new flag goes into the slot.
        Gateway(std::auto_ptr<Flag>& flag, const char* name = nullptr);
        // Queued requests are still granted as holders release.
        virtual ~Gateway();

        // When granted, the flag is in the slot and the handler completed
        // with success; the slot must stay valid until then. Cancel of the
        // job withdraws a request that has not been granted.
        boost::shared_ptr<Job> Capture(std::auto_ptr<Flag>& flag, ActionHandler& handler);
        boost::shared_ptr<Job> CaptureShared(std::auto_ptr<Flag>& flag, ActionHandler& handler);

    private:
        boost::shared_ptr<Detail::GatewayLogic> m_logic;
    };

    namespace Detail
    {
        class GatewayLogic : public TailRecursionController, public boost::enable_shared_from_this<GatewayLogic>
        {
        public:
            enum Mode : std::uint32_t
            {
                Free = 0,
                Exclusive = 1,
                Shared = 2
            };

            class CaptureRequest;
            class FlagLogic;
            class DetachSatisfyProcess;
            class GrantShare;

            // The grants a thread makes for one gate in a row before it hands
            // the rest to the host service, so that its own call comes back.
            static constexpr std::uint32_t kGrantShare = 16;

            explicit GatewayLogic(const char* name);
            ~GatewayLogic();

            boost::shared_ptr<void> GetKeepAlive() override;
            void ProcessStep() override { Satisfy(); }

            boost::shared_ptr<Job> Request(Mode kind, std::auto_ptr<Gateway::Flag>& flag, ActionHandler& handler);
            // Makes the gate held exclusively and returns its flag.
            std::auto_ptr<Gateway::Flag> Hold();
            // One grant from the head of the queue.
            void Satisfy();
            const char* GetName() const { return m_name; }

        private:
            // Only under the mutex.
            bool CanSatisfy() const VQA_REQUIRES(m_mutex);
            bool IsGrantable();
            void GiveBack();
            // Keeps granting while the head is grantable and no loop of this
            // thread will do it.
            void ScheduleGrants();
            // Granting goes on from the head on a host thread; false without
            // a host service, and the caller grants on.
            bool HandOver();
            std::auto_ptr<Work> CreateContinuation();
            // The continuation's body, on a share of its own.
            void Continue();

            const char* m_name;
            std::deque<boost::shared_ptr<CaptureRequest>> m_queue VQA_GUARDED_BY(m_mutex);
            // Guards the queue of requests, the mode and the holders.
            Common::Mutex m_mutex;
            std::uint32_t m_mode VQA_GUARDED_BY(m_mutex);
            std::uint32_t m_holders VQA_GUARDED_BY(m_mutex);
        };

        // Captures a gateway, runs one call while holding it, releases it and
        // reports the call's result; the gate is always released before the
        // client is completed. As a step composition it holds itself until
        // its client has been completed, so its handle may go at any time.
        class BaseGatewayJob : public JobComposition<BaseGatewayJob>
        {
        public:
            typedef boost::shared_ptr<Job> (Gateway::*CaptureOperation)(std::auto_ptr<Gateway::Flag>&, ActionHandler&);

            EntityDescription Describe() const override;

            // The creator holds the job by shared pointer, starts it and
            // returns it.
            void Start(Gateway& gateway, CaptureOperation capture, ActionHandler& client);

        protected:
            virtual boost::shared_ptr<Job> Invoke(ActionHandler& handler) const = 0;
            // After a successful call, once the gate has been released.
            virtual void OnReleased() {}

        private:
            Common::Error OnCaptured();
            Common::Error OnCallCompleted();
            Common::Error OnFailure(const Common::Error& result);

            std::auto_ptr<Gateway::Flag> m_flag;
        };

        // A gateway job over a bound asynchronous call F(ActionHandler&).
        template <class F>
        class GatewayJob : public BaseGatewayJob
        {
        public:
            explicit GatewayJob(const F& call) : m_call(call) {}

        protected:
            boost::shared_ptr<Job> Invoke(ActionHandler& handler) const override { return m_call(handler); }

        private:
            mutable F m_call;
        };
    }
}
