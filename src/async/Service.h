#pragma once

#include "async/Job.h"

#include <memory>
#include <string>

namespace Async
{
    class Work;
    class SynchronizationCallbackStorage;
    class ThreadEnvironmentManager;

    // What a host thread environment must offer: the state saved from the
    // manager is re-established when a scope ends.
    class ThreadEnvironmentState
    {
    public:
        virtual ~ThreadEnvironmentState() {}
        virtual void Reserved1() = 0;
        virtual void Reserved2() = 0;
        virtual void Restore() = 0;
    };

    class ThreadEnvironmentManager
    {
    public:
        virtual ~ThreadEnvironmentManager() {}
        // The calling thread's current environment state.
        virtual boost::shared_ptr<ThreadEnvironmentState> GetCurrentState() = 0;
    };

    class ThreadEnvironment
    {
    public:
        virtual ~ThreadEnvironment() {}
        // Makes this the calling thread's environment.
        virtual void Enter() = 0;

        ThreadEnvironmentManager* GetManager() const { return m_manager; }

    protected:
        explicit ThreadEnvironment(ThreadEnvironmentManager* manager) : m_manager(manager) {}

    private:
        ThreadEnvironmentManager* m_manager;
    };

    // Runs an action in the host's own context.
    class HostAsynchronizer
    {
    public:
        virtual ~HostAsynchronizer() {}
        virtual boost::shared_ptr<Job> Execute(std::auto_ptr<Action>& action, ActionHandler& handler) = 0;
    };

    class Backtrace
    {
    public:
        virtual ~Backtrace() {}
        virtual std::string ToString() const = 0;
    };

    class DebugSupport
    {
    public:
        virtual ~DebugSupport() {}
        // Whether contract checks are on.
        virtual bool IsEnabled() = 0;
        virtual boost::shared_ptr<Backtrace> CaptureBacktrace() = 0;
    };

    // The host's execution service. The order of the virtual operations is
    // the host's; the module calls only the named ones.
    //
    // Handles and threads: the module keeps the work and the handler it
    // hands to Execute alive until the handler has been completed, and may
    // let go of the returned job, or cancel it, at any time before that; the
    // host completes the handler once, on any of its threads, also after a
    // cancel.
    class Service
    {
    public:
        virtual ~Service() {}

        // Runs the work on a host thread and completes the handler once,
        // normally with the work's result; the job may be empty.
        virtual boost::shared_ptr<Job> Execute(Work& work, ActionHandler& handler) = 0;
        virtual void Reserved2() = 0;
        // May be empty.
        virtual boost::shared_ptr<ThreadEnvironment> GetThreadEnvironment() = 0;
        virtual void Reserved4() = 0;
        virtual void Reserved5() = 0;
        virtual void Reserved6() = 0;
        // May be null.
        virtual HostAsynchronizer* GetAsynchronizer() = 0;
        virtual DebugSupport& GetDebugSupport() = 0;
        virtual void Reserved9() = 0;
        virtual SynchronizationCallbackStorage& GetSynchronizationCallbackStorage() = 0;
    };
}
