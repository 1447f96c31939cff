#pragma once

#include "async/Job.h"
#include "standins/HangGuard.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace TestSupport
{
    // A client handler that fails the test on a second completion and lets a
    // test wait for the first one; by default only a hang ends the wait.
    class RecordingHandler : public Async::ActionHandler
    {
    public:
        RecordingHandler();
        ~RecordingHandler();

        void Complete(const Common::Error& result) override;

        bool IsCompleted() const;
        int GetCount() const;
        Common::Error GetResult() const;
        std::thread::id GetThread() const;
        // The host thread environment the completion ran in.
        std::uint32_t GetEnvironmentId() const;
        // False when no completion arrived within the time.
        bool WaitForCompletion(int milliseconds = Host::kHangGuardMilliseconds) const;

    private:
        mutable std::mutex m_lock;
        mutable std::condition_variable m_completed;
        int m_count;
        Common::Error m_result;
        std::thread::id m_thread;
        std::uint32_t m_environmentId;
    };

    // The pending handler of a started operation; whoever takes it
    // completes the operation, so a completion and an honoured cancel on two
    // threads still complete it once.
    typedef std::shared_ptr<std::atomic<Async::ActionHandler*>> PendingHandler;

    // A job whose Cancel is counted and, when asked to, completes the
    // operation with 0xF90002.
    class RecordingJob : public Async::BaseJob
    {
    public:
        explicit RecordingJob(const PendingHandler& completeOnCancel = PendingHandler());

        void Cancel() override;
        int GetCancelCount() const { return m_cancelCount.load(); }

    private:
        PendingHandler m_completeOnCancel;
        std::atomic<int> m_cancelCount;
    };

    // An action the test completes by hand, from any thread.
    class ManualAction : public Async::Action
    {
    public:
        // honourCancel: the job's Cancel completes the handler with 0xF90002.
        explicit ManualAction(bool honourCancel = false, bool returnJob = true);

        boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override;

        // Completes the last start unless a cancel already did; true when
        // this call completed it.
        bool Complete(const Common::Error& result = Common::Error());
        int GetExecuteCount() const { return m_executeCount.load(); }
        bool IsStarted() const { return GetExecuteCount() > 0; }
        int GetCancelCount() const;

    private:
        bool m_honourCancel;
        bool m_returnJob;
        std::atomic<int> m_executeCount;
        PendingHandler m_handler;
        boost::shared_ptr<RecordingJob> m_job;
    };

    // An action that completes inside Execute with a fixed result.
    class SyncAction : public Async::Action
    {
    public:
        explicit SyncAction(const Common::Error& result = Common::Error(), bool returnJob = false);

        boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override;
        int GetExecuteCount() const { return m_executeCount; }

    private:
        Common::Error m_result;
        bool m_returnJob;
        int m_executeCount;
    };

    // An action whose start is a function of the test.
    class FunctionAction : public Async::Action
    {
    public:
        typedef std::function<boost::shared_ptr<Async::Job>(Async::ActionHandler&)> Function;

        explicit FunctionAction(const Function& function) : m_function(function) {}

        boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override { return m_function(handler); }

    private:
        Function m_function;
    };

    // Owned by whatever takes actions, forwards to an action the test keeps.
    class ForwardingAction : public Async::Action
    {
    public:
        explicit ForwardingAction(Async::Action& action) : m_action(action) {}

        boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
        {
            return m_action.Execute(handler);
        }

    private:
        Async::Action& m_action;
    };

    enum class ThrowKind
    {
        Error,
        StdException,
        Unknown
    };

    // Throws from Execute: a Common::Error (code 0x123456), a
    // std::runtime_error with the given text, or an int.
    class ThrowingAction : public Async::Action
    {
    public:
        explicit ThrowingAction(ThrowKind kind, const std::string& what = "thrown");

        boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override;

        static constexpr std::uint32_t kThrownCode = 0x123456;
        static constexpr std::uint64_t kThrownTag = 0x1122334455667788ULL;

    private:
        ThrowKind m_kind;
        std::string m_what;
    };

    // Throws as a ThrowingAction does.
    [[noreturn]] void Throw(ThrowKind kind, const std::string& what);

    // The catalogue text, empty while no catalogue is loaded.
    Common::WString MessageText(std::uint32_t index);
}
