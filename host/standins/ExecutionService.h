#pragma once

#include "async/Service.h"
#include "async/SynchronizationCallback.h"
#include "standins/HangGuard.h"

#include <condition_variable>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace Host
{
    class HostAsynchronizer;

    // The host's execution service. A thread pool runs each work item on a
    // pool thread; a manual queue runs one item per RunOne call, for
    // deterministic interleavings; inline runs the work inside Execute.
    // Each completes the handler once with the work's result, or with
    // 0xF90002 when the item's job was cancelled before the work started.
    class ExecutionService : public Async::Service
    {
    public:
        enum class Mode
        {
            ThreadPool,
            Manual,
            Inline
        };

        explicit ExecutionService(Mode mode, unsigned threads = 4);
        // Completes queued items with 0xF90002 and joins the pool; work
        // handed in from then on completes inside Execute with 0xF90002.
        ~ExecutionService();

        boost::shared_ptr<Async::Job> Execute(Async::Work& work, Async::ActionHandler& handler) override;
        void Reserved2() override;
        boost::shared_ptr<Async::ThreadEnvironment> GetThreadEnvironment() override;
        void Reserved4() override;
        void Reserved5() override;
        void Reserved6() override;
        // Null until the asynchronizer is handed out.
        Async::HostAsynchronizer* GetAsynchronizer() override;
        Async::DebugSupport& GetDebugSupport() override;
        void Reserved9() override;
        Async::SynchronizationCallbackStorage& GetSynchronizationCallbackStorage() override { return m_callbacks; }

        // Manual mode: runs the oldest queued item on the calling thread;
        // false when none is queued.
        bool RunOne();
        std::size_t GetQueuedCount() const;
        std::size_t GetExecuteCount() const;
        // False when items are still queued or running after the time.
        bool WaitIdle(int milliseconds = kHangGuardMilliseconds);

        // GetAsynchronizer hands out the host asynchronizer, which runs its
        // actions as work items of this service.
        void SetAsynchronizerEnabled(bool enabled);
        HostAsynchronizer& GetHostAsynchronizer() { return *m_asynchronizer; }

        // Without environments GetThreadEnvironment hands out empty handles.
        void SetEnvironmentsEnabled(bool enabled);
        void SetContractChecksEnabled(bool enabled);

        // The environment the calling thread is in; every thread starts in
        // one of its own.
        static std::uint32_t GetCurrentEnvironmentId();
        // A context of its own for whoever asks.
        static std::uint32_t NewEnvironmentId();
        // Puts the calling thread into the environment; returns the one it
        // was in.
        static std::uint32_t SwapCurrentEnvironment(std::uint32_t id);

    private:
        struct Item;
        class ItemJob;
        class Environment;
        class EnvironmentManager;
        class EnvironmentState;
        class Debug;

        void RunItem(const Item& item);
        void PoolThread();

        Mode m_mode;
        // Guards the queue, the counts, the stop and the environments flag.
        mutable std::mutex m_lock;
        // Work for the pool; and an item finished, for WaitIdle.
        std::condition_variable m_queued;
        std::condition_variable m_finished;
        std::deque<Item> m_queue;
        std::size_t m_running;
        // Pool threads waiting for work, and callers waiting for idleness:
        // a wake-up goes out only when someone waits for it.
        std::size_t m_sleeping = 0;
        std::size_t m_idleWaiters = 0;
        std::size_t m_executed;
        bool m_stopping;
        bool m_environments;
        bool m_asynchronizerEnabled;
        std::vector<std::thread> m_threads;
        Async::TlsSynchronizationCallbackStorage m_callbacks;
        EnvironmentManager* m_manager;
        Debug* m_debug;
        // Last, so that it goes first.
        std::unique_ptr<HostAsynchronizer> m_asynchronizer;
    };
}
