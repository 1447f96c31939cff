/*
 * Test doubles for asynchronous operations: a handler that records how it was completed, and
 * actions that complete by hand, at once, or by throwing. A manual action and its job share one
 * atomic slot with the pending handler, and the exchange with null decides which of them completes
 * it. The recording handler keeps its whole record under one mutex, so completion and queries may
 * come from different threads.
 */
#include "support/AsyncDoubles.h"

#include "async/Errors.h"
#include "common/MessageCatalogue.h"
#include "standins/ExecutionService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace TestSupport
{
    RecordingHandler::RecordingHandler() : m_count(0), m_environmentId(0) {}

    RecordingHandler::~RecordingHandler() {}

    void RecordingHandler::Complete(const Common::Error& result)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_count;
        // A repeated completion raises the count and fails the test, but the result, thread and
        // environment of the first one stay as recorded.
        if (m_count > 1)
        {
            ADD_FAILURE() << "handler completed " << m_count << " times; the last with code 0x" << std::hex
                          << result.GetCode();
            return;
        }
        m_result = result;
        m_thread = std::this_thread::get_id();
        m_environmentId = Host::ExecutionService::GetCurrentEnvironmentId();
        // Notified under the lock: a waiter must take m_lock again before it returns, so a test
        // that waits and then destroys the handler cannot do so while notify_all still runs.
        m_completed.notify_all();
    }

    bool RecordingHandler::IsCompleted() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_count > 0;
    }

    int RecordingHandler::GetCount() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_count;
    }

    Common::Error RecordingHandler::GetResult() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_result;
    }

    std::thread::id RecordingHandler::GetThread() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_thread;
    }

    std::uint32_t RecordingHandler::GetEnvironmentId() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_environmentId;
    }

    bool RecordingHandler::WaitForCompletion(int milliseconds) const
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate covers a completion that came before the wait began, as well as spurious
        // wake-ups.
        return m_completed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_count > 0; });
    }

    RecordingJob::RecordingJob(const PendingHandler& completeOnCancel)
        : m_completeOnCancel(completeOnCancel), m_cancelCount(0)
    {
    }

    void RecordingJob::Cancel()
    {
        // Counted before anything else, so repeated cancels all show, although at most one of them
        // finds a handler to complete.
        ++m_cancelCount;
        if (!m_completeOnCancel)
            return;
        if (Async::ActionHandler* handler = m_completeOnCancel->exchange(nullptr))
            handler->Complete(Async::MakeCancelledError(0x7E57000000000001ULL));
    }

    ManualAction::ManualAction(bool honourCancel, bool returnJob)
        : m_honourCancel(honourCancel), m_returnJob(returnJob), m_executeCount(0)
    {
    }

    boost::shared_ptr<Async::Job> ManualAction::Execute(Async::ActionHandler& handler)
    {
        // Each start gets a new slot, so cancelling the job of an earlier start cannot complete
        // the handler of a later one. The slot is stored before the count goes up, so a thread
        // that sees IsStarted() can call Complete().
        m_handler = std::make_shared<std::atomic<Async::ActionHandler*>>(&handler);
        ++m_executeCount;
        if (!m_returnJob)
            return boost::shared_ptr<Async::Job>();
        // With an empty PendingHandler the job only counts its cancels, and the operation stays
        // pending until Complete().
        m_job.reset(new RecordingJob(m_honourCancel ? m_handler : PendingHandler()));
        return m_job;
    }

    bool ManualAction::Complete(const Common::Error& result)
    {
        if (!m_handler)
        {
            ADD_FAILURE() << "the action was not started";
            return false;
        }
        Async::ActionHandler* handler = m_handler->exchange(nullptr);
        if (handler)
            handler->Complete(result);
        return handler != nullptr;
    }

    // Covers the job of the last start alone, and is 0 when no job was made.
    int ManualAction::GetCancelCount() const { return m_job ? m_job->GetCancelCount() : 0; }

    SyncAction::SyncAction(const Common::Error& result, bool returnJob)
        : m_result(result), m_returnJob(returnJob), m_executeCount(0)
    {
    }

    boost::shared_ptr<Async::Job> SyncAction::Execute(Async::ActionHandler& handler)
    {
        ++m_executeCount;
        // The handler is completed before the caller has the job, so a caller must cope with a
        // completion that arrives during Execute.
        handler.Complete(m_result);
        return m_returnJob ? boost::shared_ptr<Async::Job>(new RecordingJob) : boost::shared_ptr<Async::Job>();
    }

    ThrowingAction::ThrowingAction(ThrowKind kind, const std::string& what) : m_kind(kind), m_what(what) {}

    // No return statement is needed, since Throw is declared noreturn.
    boost::shared_ptr<Async::Job> ThrowingAction::Execute(Async::ActionHandler&) { Throw(m_kind, m_what); }

    void Throw(ThrowKind kind, const std::string& what)
    {
        switch (kind)
        {
            case ThrowKind::Error:
                throw Common::Error(ThrowingAction::kThrownTag, ThrowingAction::kThrownCode, what.c_str());
            case ThrowKind::StdException:
                throw std::runtime_error(what);
            case ThrowKind::Unknown:
                break;
        }
        // An int is no std::exception, so of the usual handlers only catch (...) takes it.
        // Standing after the switch, this also keeps the noreturn promise for a kind that matches
        // no case.
        throw 42;
    }

    Common::WString MessageText(std::uint32_t index)
    {
        const Common::WChar* text = Common::GetMessageText(index);
        return text ? Common::WString(text) : Common::WString();
    }
}
