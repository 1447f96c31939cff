#pragma once

#include "async/JobControl.h"
#include "async/Work.h"

#include <cstdint>
#include <memory>

namespace Async
{
    // Asked, newest first, before the thread blocks in a wait.
    class SynchronizationCallback : private Common::NonCopyable
    {
    public:
        // True: handled, the older callbacks are not asked.
        virtual bool Synchronize(std::uint32_t value) = 0;
        virtual SynchronizationCallback* GetPrevious() const = 0;
        virtual void SetPrevious(SynchronizationCallback* previous) = 0;
    };

    class SynchronizationCallbackStorage;

    // The newest callback of the calling thread for its lifetime; destroy
    // it on the thread that made it.
    class ScopedSynchronizationCallback : public SynchronizationCallback
    {
    public:
        ScopedSynchronizationCallback();
        // For callers that have looked the storage up already; it must be
        // the one GetSynchronizationCallbackStorage answers.
        explicit ScopedSynchronizationCallback(SynchronizationCallbackStorage& storage);
        ~ScopedSynchronizationCallback();

        SynchronizationCallback* GetPrevious() const override { return m_previous; }
        void SetPrevious(SynchronizationCallback* previous) override { m_previous = previous; }

    private:
        SynchronizationCallback* m_previous;
        // Popped from where it was pushed.
        SynchronizationCallbackStorage& m_storage;
    };

    // Hands pending work to the host service before the thread blocks, so
    // that a blocked thread holds nothing back; without a service the work
    // runs on the blocking thread first.
    class SynchronizationFork : public ScopedSynchronizationCallback
    {
    public:
        SynchronizationFork();
        explicit SynchronizationFork(SynchronizationCallbackStorage& storage);

        // Always false, so that older callbacks are asked as well.
        bool Synchronize(std::uint32_t value) override;
        virtual bool NeedsFork() = 0;
        virtual std::auto_ptr<Work> CreateContinuation() = 0;

        // False without a host service, or when the service gave the work
        // up inside the call; the work then stays with the caller. Work the
        // service gives up later runs on the thread that completes it.
        static bool ForkToService(std::auto_ptr<Work>& work);

        std::uint32_t GetRequestCount() const { return m_requests; }
        std::uint32_t GetForkCount() const { return m_forks; }

    private:
        class ForkJob;

        std::uint32_t m_requests;
        std::uint32_t m_forks;
    };

    // The callback chains of all threads; the host's when a service is set.
    class SynchronizationCallbackStorage : private Common::NonCopyable
    {
    public:
        virtual SynchronizationCallback* Get() = 0;
        virtual bool Push(SynchronizationCallback* callback) = 0;
        virtual SynchronizationCallback* Pop() = 0;
        virtual bool Synchronize(std::uint32_t value) = 0;
    };

    class TlsSynchronizationCallbackStorage : public SynchronizationCallbackStorage
    {
    public:
        TlsSynchronizationCallbackStorage();
        ~TlsSynchronizationCallbackStorage();

        SynchronizationCallback* Get() override;
        bool Push(SynchronizationCallback* callback) override;
        SynchronizationCallback* Pop() override;
        bool Synchronize(std::uint32_t value) override;

    private:
        std::uint32_t m_key;
    };

    SynchronizationCallbackStorage& GetSynchronizationCallbackStorage();
    // Every blocking wait calls this before it blocks.
    bool Synchronize(std::uint32_t value);
    bool PushSynchronizationCallback(SynchronizationCallback* callback);
    SynchronizationCallback* PopSynchronizationCallback();
}
