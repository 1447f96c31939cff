/*
 * Keeps a chain of callbacks for a thread, walks it newest first before a wait, and lets a fork
 * callback hand pending work to the host service during that walk. Scopes push themselves on
 * construction and pop on destruction, so they must nest. The chain lives in the service's
 * storage, or in the module's own when no service is set. A forked item runs in the service,
 * returns to the forking caller, or runs in its completion.
 */
#include "async/SynchronizationCallback.h"

#include "async/ActionAdaptor.h"
#include "async/Errors.h"
#include "async/ExecuteWork.h"
#include "async/Service.h"
#include "common/AsyncService.h"
#include "common/ThreadLocalStorage.h"
#include "common/Trace.h"

#include <atomic>

namespace Async
{
    namespace
    {
        TlsSynchronizationCallbackStorage g_moduleStorage;

        void TraceUnlessCancelled(const Common::Error& result)
        {
            if (!result.Succeeded() && !ChainHolds(result, kCancelledCode))
                Common::TraceError(Common::kTraceDebug, result);
        }
    }

    // Owns one forked work item and itself until the service completes it.
    // Work the service completes without running it (it stopped with the
    // work queued, or its Execute failed) would be lost, and whatever waits
    // for it with it: it runs on the thread that learns so, or, when that is
    // the forking thread before the fork returns, goes back to the caller.
    class SynchronizationFork::ForkJob : public ActionHandler
    {
    public:
        // False when the work came back.
        static bool Start(Service& service, std::auto_ptr<Work>& work)
        {
            const boost::shared_ptr<ForkJob> job(new ForkJob(work));
            // The job refers to itself so that it outlives this call when the service finishes
            // later; Complete breaks the cycle.
            job->m_self = job;
            Detail::ServiceCall call{service, job->m_run};
            ActionRefAdaptor<Detail::ServiceCall> action(call);
            job->m_control.Perform(action, *job, nullptr);
            // One atomic step settles who owns work that has not run. If Complete came first, the
            // stage is already kGivenBack and the work returns to the caller; otherwise the
            // exchange yields kForking, leaves kForked, and a later Complete keeps the work.
            if (job->m_stage.exchange(kForked) != kGivenBack)
                return true;
            work = job->m_work;
            return false;
        }

        void Complete(const Common::Error& result) override
        {
            boost::shared_ptr<ForkJob> self;
            // Ends the self-reference, while the local handle keeps the job and its work alive
            // until this call returns.
            self.swap(m_self);
            if (m_run.HasRun())
            {
                TraceUnlessCancelled(result);
                return;
            }
            Stage forking = kForking;
            // Succeeds only while Start has not passed its exchange; Start then returns the work.
            // On failure the stage is kForked and Start reports true, so the work must run here.
            if (m_stage.compare_exchange_strong(forking, kGivenBack))
                return;
            try
            {
                TraceUnlessCancelled(m_work->Run());
            }
            catch (...)
            {
                JobControl::PerformExceptionDescription description;
                TraceUnlessCancelled(SafeOperationDescription::HandleCurrentException(description));
            }
        }

    private:
        enum Stage
        {
            kForking,
            kForked,
            kGivenBack
        };

        // What the service runs: tells whether it ran.
        class MarkedWork : public Work
        {
        public:
            explicit MarkedWork(Work& work) : m_work(work), m_ran(false) {}

            Common::Error Run() override
            {
                // Marked before the call, so work that throws still counts as run and Complete
                // does not run it a second time.
                m_ran.store(true);
                return m_work.Run();
            }
            void Cancel() override { m_work.Cancel(); }
            bool HasRun() const { return m_ran.load(); }

        private:
            Work& m_work;
            std::atomic<bool> m_ran;
        };

        explicit ForkJob(std::auto_ptr<Work>& work) : m_work(work), m_run(*m_work), m_stage(kForking) {}

        // Declared before m_run, whose initialiser dereferences it; members are built in
        // declaration order.
        std::auto_ptr<Work> m_work;
        MarkedWork m_run;
        std::atomic<Stage> m_stage;
        boost::shared_ptr<ForkJob> m_self;
        JobControl m_control;
    };

    ScopedSynchronizationCallback::ScopedSynchronizationCallback()
        : ScopedSynchronizationCallback(GetSynchronizationCallbackStorage())
    {
    }

    ScopedSynchronizationCallback::ScopedSynchronizationCallback(SynchronizationCallbackStorage& storage)
        : m_previous(nullptr), m_storage(storage)
    {
        m_storage.Push(this);
    }

    // Pop removes the newest entry, whichever that is, so scopes on one thread must end in reverse
    // order.
    ScopedSynchronizationCallback::~ScopedSynchronizationCallback() { m_storage.Pop(); }

    SynchronizationFork::SynchronizationFork() : m_requests(0), m_forks(0) {}

    SynchronizationFork::SynchronizationFork(SynchronizationCallbackStorage& storage)
        : ScopedSynchronizationCallback(storage), m_requests(0), m_forks(0)
    {
    }

    bool SynchronizationFork::Synchronize(std::uint32_t)
    {
        ++m_requests;
        if (!NeedsFork())
            return false;
        ++m_forks;
        std::auto_ptr<Work> continuation = CreateContinuation();
        if (!continuation.get())
            return false;
        // Work that was not handed over runs now, before the caller blocks, since the wait may
        // depend on it.
        if (!ForkToService(continuation))
            TraceUnlessCancelled(continuation->Run());
        return false;
    }

    bool SynchronizationFork::ForkToService(std::auto_ptr<Work>& work)
    {
        Service* const service = Common::GetAsyncService();
        if (!service)
            return false;
        return ForkJob::Start(*service, work);
    }

    TlsSynchronizationCallbackStorage::TlsSynchronizationCallbackStorage() : m_key(Common::CreateTlsKey(nullptr)) {}

    TlsSynchronizationCallbackStorage::~TlsSynchronizationCallbackStorage() { Common::DeleteTlsKey(m_key); }

    SynchronizationCallback* TlsSynchronizationCallbackStorage::Get()
    {
        return static_cast<SynchronizationCallback*>(Common::GetTlsValue(m_key));
    }

    bool TlsSynchronizationCallbackStorage::Push(SynchronizationCallback* callback)
    {
        // Links to the old head first; after SetTlsValue, Get would return the callback itself and
        // the chain would loop.
        callback->SetPrevious(Get());
        return Common::SetTlsValue(m_key, callback);
    }

    SynchronizationCallback* TlsSynchronizationCallbackStorage::Pop()
    {
        SynchronizationCallback* const newest = Get();
        Common::SetTlsValue(m_key, newest ? newest->GetPrevious() : nullptr);
        return newest;
    }

    bool TlsSynchronizationCallbackStorage::Synchronize(std::uint32_t value)
    {
        // The link is read after the callback has run, so a callback must still exist when its
        // Synchronize returns false.
        for (SynchronizationCallback* callback = Get(); callback; callback = callback->GetPrevious())
        {
            if (callback->Synchronize(value))
                return true;
        }
        return false;
    }

    SynchronizationCallbackStorage& GetSynchronizationCallbackStorage()
    {
        // Looked up on each call, so a service set between a push and its pop would switch
        // storages; scopes avoid this by keeping their reference.
        if (Service* const service = Common::GetAsyncService())
            return service->GetSynchronizationCallbackStorage();
        return g_moduleStorage;
    }

    bool Synchronize(std::uint32_t value) { return GetSynchronizationCallbackStorage().Synchronize(value); }

    bool PushSynchronizationCallback(SynchronizationCallback* callback)
    {
        return GetSynchronizationCallbackStorage().Push(callback);
    }

    SynchronizationCallback* PopSynchronizationCallback() { return GetSynchronizationCallbackStorage().Pop(); }
}
