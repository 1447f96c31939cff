/*
 * Grants a gate to queued requests in order, exclusively or shared, and runs calls while holding
 * it. A request enters the queue of GatewayLogic; Satisfy takes the head, puts a flag into the
 * requester's slot and completes its handler, and releasing the flag goes through GiveBack to the
 * next grants. Mode, holders and queue change only under the mutex, while handlers run outside it.
 * GrantShare limits how many grants a thread makes in a row before a continuation is sent to the
 * host service. BaseGatewayJob builds on this to capture, call and release as one job.
 */
#include "async/Gateway.h"

#include "async/ActionAdaptor.h"
#include "async/CompletionGuard.h"
#include "async/Errors.h"
#include "async/Work.h"
#include "common/AsyncService.h"
#include "common/MessageCatalogue.h"

#include <boost/bind/bind.hpp>

#include <new>

namespace Async
{
    namespace Detail
    {
        namespace
        {
            const std::uint64_t kRequestTag = 0x38AF9BCF895870DFULL;
            const std::uint64_t kRequestCancelledTag = 0x38AF9BCF895870C3ULL;
            const std::uint64_t kGatewayJobTag = 0x236AA8C5161DFBA3ULL;
        }

        // One place in the queue. It owns a reference to the gate's logic, so the logic lives on
        // while requests wait, even after the Gateway is gone. The flag slot is only referenced
        // and belongs to the requester.
        class GatewayLogic::CaptureRequest : public BaseJob
        {
        public:
            CaptureRequest(Mode kind, std::auto_ptr<Gateway::Flag>& flag, ActionHandler& handler,
                const boost::shared_ptr<GatewayLogic>& logic)
                : m_kind(kind), m_flag(flag), m_completion(handler), m_pending(&m_completion), m_logic(logic)
            {
            }

            EntityDescription Describe() const override
            {
                return MakeCatalogueDescription(kRequestTag,
                    m_kind == Exclusive ? Common::Msg::AsyncGatewayExclusiveJob : Common::Msg::AsyncGatewaySharedJob);
            }

            void Cancel() override
            {
                // Made before the handler is taken, so nothing that could fail stands between
                // taking it and completing it.
                const Common::Error cancelled = MakeCancelledError(kRequestCancelledTag);
                // The request itself stays in the queue. Satisfy finds it without a handler when
                // it reaches the head, and gives the hold back.
                if (ActionHandler* handler = TakeHandler())
                    CompleteGuarded(*handler, cancelled);
            }

            // Whoever takes the handler completes the request: the grant or Cancel.
            ActionHandler* TakeHandler() { return m_pending.exchange(nullptr); }

            Mode GetKind() const { return m_kind; }
            std::auto_ptr<Gateway::Flag>& GetFlagSlot() { return m_flag; }

        private:
            Mode m_kind;
            std::auto_ptr<Gateway::Flag>& m_flag;
            EnvironmentPreservingHandler m_completion;
            std::atomic<ActionHandler*> m_pending;
            boost::shared_ptr<GatewayLogic> m_logic;
        };

        // One hold on the gate, exclusive or shared; GiveBack tells which from the mode. Its
        // reference keeps the logic alive until the hold is released.
        class GatewayLogic::FlagLogic : public Gateway::Flag
        {
        public:
            explicit FlagLogic(const boost::shared_ptr<GatewayLogic>& logic) : m_logic(logic), m_held(true) {}
            ~FlagLogic() { Release(); }

            void Release() override
            {
                if (!m_held)
                    return;
                // Cleared before the grants run, so that a second Release from within them, or
                // from the destructor, does not give back twice.
                m_held = false;
                // The grants below may run code that destroys this flag.
                const boost::shared_ptr<GatewayLogic> logic = m_logic;
                logic->GiveBack();
            }

        private:
            boost::shared_ptr<GatewayLogic> m_logic;
            bool m_held;
        };

        // Around a grant's completion: when the granted code blocks its
        // thread, granting goes on elsewhere.
        class GatewayLogic::DetachSatisfyProcess : public SynchronizationFork
        {
        public:
            explicit DetachSatisfyProcess(GatewayLogic& logic) : m_logic(logic) {}

            // Asked without a request in hand: a fork is worthwhile only if the head could be
            // granted right now.
            bool NeedsFork() override { return m_logic.IsGrantable(); }

            std::auto_ptr<Work> CreateContinuation() override { return m_logic.CreateContinuation(); }

        private:
            GatewayLogic& m_logic;
        };

        // The grants this thread has made for one gate since it began
        // granting there. A request, a release or a continuation opens a
        // share; what runs beneath it on this thread, the passes of its
        // processing loop included, joins it.
        class GatewayLogic::GrantShare
        {
        public:
            enum Kind
            {
                Join,
                Fresh
            };

            // A joined share counts on the one it found and stays out of the thread's list. The
            // list therefore holds only shares that count for themselves, linked through m_outer,
            // and they must end in reverse order of opening, as stack objects do.
            GrantShare(const GatewayLogic& logic, Kind kind)
                : m_logic(&logic), m_grants(0), m_outer(t_newest), m_joined(kind == Join ? Find(logic) : nullptr)
            {
                if (!m_joined)
                    t_newest = this;
            }
            ~GrantShare()
            {
                if (!m_joined)
                    t_newest = m_outer;
            }
            GrantShare(const GrantShare&) = delete;
            GrantShare& operator=(const GrantShare&) = delete;

            // True from the 16th grant on.
            bool IsServed() { return Own().m_grants >= kGrantShare; }
            void Count() { ++Own().m_grants; }

        private:
            GrantShare& Own() { return m_joined ? *m_joined : *this; }

            static GrantShare* Find(const GatewayLogic& logic)
            {
                // The share wanted need not be the newest: if a grant of gate A runs code that
                // releases gate B, and that in turn leads back to A, the share of A lies behind
                // that of B.
                for (GrantShare* share = t_newest; share; share = share->m_outer)
                {
                    if (share->m_logic == &logic)
                        return share;
                }
                return nullptr;
            }

            // The open shares of this thread, newest first.
            static thread_local GrantShare* t_newest;

            const GatewayLogic* m_logic;
            std::uint32_t m_grants;
            GrantShare* m_outer;
            GrantShare* m_joined;
        };

        thread_local GatewayLogic::GrantShare* GatewayLogic::GrantShare::t_newest = nullptr;

        GatewayLogic::GatewayLogic(const char* name) : m_name(name), m_mode(Free), m_holders(0) {}

        GatewayLogic::~GatewayLogic() {}

        boost::shared_ptr<void> GatewayLogic::GetKeepAlive() { return shared_from_this(); }

        bool GatewayLogic::CanSatisfy() const
        {
            if (m_queue.empty())
                return false;
            // Only the head counts, so nobody overtakes. With the gate held shared and an
            // exclusive request before a shared one in the queue, the answer is false, although
            // the shared one alone would fit. This keeps later readers from starving a waiting
            // writer.
            const Mode kind = m_queue.front()->GetKind();
            return (kind == Exclusive && m_mode == Free) || (kind == Shared && m_mode != Exclusive);
        }

        bool GatewayLogic::IsGrantable()
        {
            // The answer may be outdated once the lock is gone; Satisfy checks again under the
            // lock before it takes a request.
            Common::MutexLock lock(m_mutex);
            return CanSatisfy();
        }

        boost::shared_ptr<Job> GatewayLogic::Request(
            Mode kind, std::auto_ptr<Gateway::Flag>& flag, ActionHandler& handler)
        {
            const boost::shared_ptr<CaptureRequest> request(
                new CaptureRequest(kind, flag, handler, shared_from_this()));
            bool grantNow;
            {
                Common::MutexLock lock(m_mutex);
                if (kind == Exclusive)
                {
                    // An exclusive request needs a free gate and nobody ahead of it.
                    grantNow = m_mode == Free && m_queue.empty();
                }
                else
                {
                    grantNow = m_mode != Exclusive;
                    // A shared request may go ahead with other shared ones before it, but not past
                    // a waiting exclusive one.
                    for (const boost::shared_ptr<CaptureRequest>& queued : m_queue)
                    {
                        if (queued->GetKind() == Exclusive)
                        {
                            grantNow = false;
                            break;
                        }
                    }
                }
                // Queued even when it can be granted at once: Satisfy takes requests only from the
                // head, which keeps the order if another thread adds or grants in the meantime.
                m_queue.push_back(request);
            }
            if (grantNow)
            {
                const GrantShare share(*this, GrantShare::Join);
                // After the lock is released, since the grant takes the mutex itself and may
                // complete the handler before Request returns.
                Schedule();
            }
            return request;
        }

        std::auto_ptr<Gateway::Flag> GatewayLogic::Hold()
        {
            {
                Common::MutexLock lock(m_mutex);
                // Set without a look at the current mode or the queue, so it fits only a gate that
                // nobody else uses yet, as in the Gateway constructor.
                m_mode = Exclusive;
            }
            return std::auto_ptr<Gateway::Flag>(new FlagLogic(shared_from_this()));
        }

        void GatewayLogic::Satisfy()
        {
            GrantShare share(*this, GrantShare::Join);
            // With the share used up and more to grant, the rest goes to a host thread. If the
            // hand-over fails, this thread grants beyond its share rather than leave the queue
            // standing.
            if (share.IsServed() && IsGrantable() && HandOver())
                return;
            boost::shared_ptr<CaptureRequest> granted;
            {
                Common::MutexLock lock(m_mutex);
                if (CanSatisfy())
                {
                    granted = m_queue.front();
                    m_queue.pop_front();
                    // The hold is taken under the same lock that removes the request, before the
                    // handler is known to be there; the paths below that deliver no flag must give
                    // it back.
                    m_mode = granted->GetKind();
                    // Only shared holds are counted; an exclusive one is expressed by the mode
                    // alone.
                    if (m_mode == Shared)
                        ++m_holders;
                }
            }
            if (granted)
            {
                // A cancelled request counts towards the share as well, so a long run of them is
                // also bounded.
                share.Count();
                DetachSatisfyProcess detach(*this);
                // From here a Cancel of this request finds no handler and does nothing.
                ActionHandler* const handler = granted->TakeHandler();
                if (!handler)
                {
                    // Cancelled while it waited: skipped.
                    GiveBack();
                }
                else
                {
                    Gateway::Flag* flag = nullptr;
                    try
                    {
                        flag = new FlagLogic(shared_from_this());
                    }
                    catch (const std::bad_alloc&)
                    {
                    }
                    if (!flag)
                    {
                        // A hold nobody could release would stop the gate for good.
                        GiveBack();
                        CompleteGuarded(*handler, OutOfMemoryError());
                    }
                    else
                    {
                        // The flag must be in the slot before the handler runs, because the
                        // handler may use or release it at once. A flag already in the slot is
                        // destroyed, and thereby released, by the reset.
                        std::auto_ptr<Gateway::Flag>& slot = granted->GetFlagSlot();
                        if (slot.get() != flag)
                            slot.reset(flag);
                        // A throwing handler must not hold back the grants behind it.
                        CompleteGuarded(*handler, Common::GetEmptyError());
                    }
                }
            }
            // Drops the request before further grants, so that it does not live through whatever
            // they run.
            granted.reset();
            ScheduleGrants();
        }

        void GatewayLogic::GiveBack()
        {
            {
                // With two shared holders the first release leaves the count at 1 and the mode
                // Shared; the second brings it to 0 and frees the gate. An exclusive hold is freed
                // by its one release.
                Common::MutexLock lock(m_mutex);
                if (m_mode == Exclusive)
                {
                    m_mode = Free;
                }
                else if (m_holders > 0 && --m_holders == 0)
                {
                    m_mode = Free;
                }
            }
            ScheduleGrants();
        }

        void GatewayLogic::ScheduleGrants()
        {
            // Spans the whole loop, so that the grants of every pass add up in one share. If 20
            // shared requests wait, the host service accepts the hand-over and no handler blocks,
            // this thread grants 16 and the continuation the other 4.
            GrantShare share(*this, GrantShare::Join);
            while (IsGrantable())
            {
                // The hand-over is tried only once the share is used up; when it fails, the loop
                // goes on granting here.
                if (share.IsServed() && HandOver())
                    return;
                if (!Schedule())
                    return;
            }
        }

        bool GatewayLogic::HandOver()
        {
            if (!Common::GetAsyncService())
                return false;
            try
            {
                std::auto_ptr<Work> continuation = CreateContinuation();
                // The result tells the caller whether to stop: on true the continuation takes over
                // the granting, on false the caller must go on itself.
                return SynchronizationFork::ForkToService(continuation);
            }
            catch (const std::bad_alloc&)
            {
                // Nothing went to the service: this thread grants on.
                return false;
            }
        }

        std::auto_ptr<Work> GatewayLogic::CreateContinuation()
        {
            typedef boost::function<void()> Call;
            // The bound shared pointer keeps the logic alive until the continuation has run, even
            // if the gateway and its flags are gone by then.
            const Call satisfy = boost::bind(&GatewayLogic::Continue, shared_from_this());
            return std::auto_ptr<Work>(new SilentWorkAdaptor<Call>(satisfy, EmptyData()));
        }

        void GatewayLogic::Continue()
        {
            // Fresh rather than Join: if the continuation ran beneath a used-up share of the same
            // gate on this thread, joining it would hand over again without a single grant.
            const GrantShare share(*this, GrantShare::Fresh);
            Satisfy();
        }

        EntityDescription BaseGatewayJob::Describe() const
        {
            return MakeCatalogueDescription(kGatewayJobTag, Common::Msg::AsyncFlowControlJob);
        }

        namespace
        {
            // Binds gateway, operation and slot into a call that takes only the handler. The one
            // function serves Capture and CaptureShared, since the operation is a member pointer.
            struct CaptureCall
            {
                Gateway& gateway;
                BaseGatewayJob::CaptureOperation capture;
                std::auto_ptr<Gateway::Flag>& flag;

                boost::shared_ptr<Job> operator()(ActionHandler& handler) { return (gateway.*capture)(flag, handler); }
            };

            // Calls through a member pointer, so a virtual Invoke still reaches the override of
            // the derived job.
            template <class J>
            struct InvokeCall
            {
                const J& job;
                boost::shared_ptr<Job> (J::*invoke)(ActionHandler&) const;

                boost::shared_ptr<Job> operator()(ActionHandler& handler) { return (job.*invoke)(handler); }
            };
        }

        void BaseGatewayJob::Start(Gateway& gateway, CaptureOperation capture, ActionHandler& client)
        {
            // The final step is in place before anything starts, so that a capture failing at once
            // already finds it.
            GetControl().Initialize(client, &m_finalStep, this);
            m_finalStep.Set(this, &BaseGatewayJob::OnFailure);
            CaptureCall call = {gateway, capture, m_flag};
            ActionRefAdaptor<CaptureCall> action(call);
            // Set before the start, because a free gate completes the capture inside it.
            m_nextStep.Set(this, &BaseGatewayJob::OnCaptured);
            GetControl().Start(action, &m_nextStep);
        }

        Common::Error BaseGatewayJob::OnCaptured()
        {
            InvokeCall<BaseGatewayJob> call = {*this, &BaseGatewayJob::Invoke};
            ActionRefAdaptor<InvokeCall<BaseGatewayJob>> action(call);
            // The same step object now leads to the end of the call; it is redirected first, as
            // the call may complete inside Start.
            m_nextStep.Set(this, &BaseGatewayJob::OnCallCompleted);
            GetControl().Start(action, &m_nextStep);
            return Common::Error();
        }

        Common::Error BaseGatewayJob::OnCallCompleted()
        {
            // Releasing comes first: requests waiting behind this job may be granted here, on this
            // thread, before the client hears of the result.
            m_flag.reset();
            OnReleased();
            GetControl().FinishWithSuccess();
            return Common::Error();
        }

        Common::Error BaseGatewayJob::OnFailure(const Common::Error& result)
        {
            // Gives the gate back when the call failed; after a failed capture the slot is empty
            // and this does nothing. The error is passed on unchanged.
            m_flag.reset();
            return result;
        }
    }

    Gateway::Gateway(const char* name) : m_logic(new Detail::GatewayLogic(name)) {}

    Gateway::Gateway(std::auto_ptr<Flag>& flag, const char* name) : m_logic(new Detail::GatewayLogic(name))
    {
        // The gate is new and known to nobody else, so Hold meets neither holders nor queued
        // requests.
        std::auto_ptr<Flag> held = m_logic->Hold();
        if (flag.get() != held.get())
            flag = held;
    }

    // Gives up one reference to the logic; queued requests and outstanding flags have their own.
    Gateway::~Gateway() {}

    boost::shared_ptr<Job> Gateway::Capture(std::auto_ptr<Flag>& flag, ActionHandler& handler)
    {
        return m_logic->Request(Detail::GatewayLogic::Exclusive, flag, handler);
    }

    boost::shared_ptr<Job> Gateway::CaptureShared(std::auto_ptr<Flag>& flag, ActionHandler& handler)
    {
        return m_logic->Request(Detail::GatewayLogic::Shared, flag, handler);
    }
}
