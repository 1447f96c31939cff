#include "async/SynchronizationCallback.h"

#include "async/ActionAdaptor.h"
#include "async/Errors.h"
#include "async/ExecuteWork.h"
#include "async/Service.h"
#include "common/AsyncService.h"
#include "common/ThreadLocalStorage.h"
#include "common/Trace.h"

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
    class SynchronizationFork::ForkJob : public ActionHandler
    {
    public:
        explicit ForkJob(std::auto_ptr<Work>& work) : m_work(work) {}

        static void Start(Service& service, std::auto_ptr<Work>& work)
        {
            ForkJob* const job = new ForkJob(work);
            job->m_self.reset(job);
            Detail::ServiceCall call{service, *job->m_work};
            ActionRefAdaptor<Detail::ServiceCall> action(call);
            // The job may be gone once Perform returns.
            job->m_control.Perform(action, *job, nullptr);
        }

        void Complete(const Common::Error& result) override
        {
            boost::shared_ptr<ForkJob> self;
            self.swap(m_self);
            TraceUnlessCancelled(result);
        }

    private:
        std::auto_ptr<Work> m_work;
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
        if (!ForkToService(continuation))
            TraceUnlessCancelled(continuation->Run());
        return false;
    }

    bool SynchronizationFork::ForkToService(std::auto_ptr<Work>& work)
    {
        Service* const service = Common::GetAsyncService();
        if (!service)
            return false;
        ForkJob::Start(*service, work);
        return true;
    }

    TlsSynchronizationCallbackStorage::TlsSynchronizationCallbackStorage() : m_key(Common::CreateTlsKey(nullptr)) {}

    TlsSynchronizationCallbackStorage::~TlsSynchronizationCallbackStorage() { Common::DeleteTlsKey(m_key); }

    SynchronizationCallback* TlsSynchronizationCallbackStorage::Get()
    {
        return static_cast<SynchronizationCallback*>(Common::GetTlsValue(m_key));
    }

    bool TlsSynchronizationCallbackStorage::Push(SynchronizationCallback* callback)
    {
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
        for (SynchronizationCallback* callback = Get(); callback; callback = callback->GetPrevious())
        {
            if (callback->Synchronize(value))
                return true;
        }
        return false;
    }

    SynchronizationCallbackStorage& GetSynchronizationCallbackStorage()
    {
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
