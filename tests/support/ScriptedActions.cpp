/*
 * Supplies scripted actions, handlers and a reader that write what happens to them into a shared
 * EventLog, so a test can compare a whole interleaving as a list of strings. ServiceAction and
 * OrderProbe queue work on the module's service, which must be set before they execute;
 * LoggingSyncAction completes inside Execute. With a manual service the queued work waits until
 * PumpAll runs it. The log and the shared probe record are held by reference and must outlive the
 * objects that use them.
 */
#include "support/ScriptedActions.h"

#include "async/Errors.h"
#include "async/ExecuteWork.h"
#include "common/AsyncService.h"
#include "standins/ExecutionService.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace TestSupport
{
    void EventLog::Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_entries.push_back(entry);
    }

    std::vector<std::string> EventLog::Take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> taken;
        // The swap empties the log, so the next Take returns only what was added since this one.
        taken.swap(m_entries);
        return taken;
    }

    std::string ResultName(const Common::Error& result)
    {
        if (result.Succeeded())
            return "ok";
        std::string name;
        // Walks from the head error down through its sub-errors. A head 0xF90004 wrapping a
        // cancelled error gives "0xF90004", then ">", then "cancelled".
        for (Common::Error e = result; !e.IsEmpty(); e = e.GetSubError())
        {
            if (!name.empty())
                name += ">";
            if (e.GetCode() == Async::kCancelledCode)
            {
                name += "cancelled";
                continue;
            }
            // Large enough for "0x", eight hex digits and the terminator, 11 characters in all.
            char text[16];
            std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(e.GetCode()));
            name += text;
        }
        return name;
    }

    LoggingHandler::LoggingHandler(EventLog& log, const std::string& name, const std::function<void()>& then)
        : m_log(log), m_name(name), m_then(then), m_count(0)
    {
    }

    void LoggingHandler::Complete(const Common::Error& result)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Only the first completion stores its result and is logged; a later one reports the
            // test failure and leaves before the follow-up call.
            if (++m_count > 1)
            {
                ADD_FAILURE() << m_name << " completed " << m_count << " times";
                return;
            }
            m_result = result;
        }
        // Runs outside the lock, so the follow-up call may use IsCompleted or GetResult on this
        // handler without deadlocking, and finds the result already stored.
        m_log.Add(m_name + "=" + ResultName(result));
        if (m_then)
            m_then();
    }

    bool LoggingHandler::IsCompleted() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_count > 0;
    }

    Common::Error LoggingHandler::GetResult() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_result;
    }

    namespace
    {
        class LoggingWork : public Async::Work
        {
        public:
            LoggingWork(EventLog& log, const std::string& name, const Common::Error& result)
                : m_log(log), m_name(name), m_result(result)
            {
            }

            Common::Error Run() override
            {
                m_log.Add("run " + m_name);
                return m_result;
            }
            void Cancel() override {}

        private:
            EventLog& m_log;
            std::string m_name;
            Common::Error m_result;
        };
    }

    ServiceAction::ServiceAction(EventLog& log, const std::string& name, const Common::Error& result)
        : m_log(log), m_name(name), m_result(result)
    {
    }

    ServiceAction::~ServiceAction() {}

    boost::shared_ptr<Async::Job> ServiceAction::Execute(Async::ActionHandler& handler)
    {
        m_log.Add("start " + m_name);
        // Runs before the work is queued, so whatever the callback logs comes between "start" and
        // "run", even on a threaded service.
        if (onStart)
            onStart();
        std::auto_ptr<Async::Work> work(new LoggingWork(m_log, m_name, m_result));
        return Async::ExecuteWork(*Common::GetAsyncService(), work, handler);
    }

    LoggingSyncAction::LoggingSyncAction(EventLog& log, const std::string& name, const Common::Error& result)
        : m_log(log), m_name(name), m_result(result)
    {
    }

    boost::shared_ptr<Async::Job> LoggingSyncAction::Execute(Async::ActionHandler& handler)
    {
        m_log.Add("start " + m_name);
        // The completion is nested in Execute, so with a LoggingHandler named "h" the log reads
        // "start a", "h=ok", "end a". The returned job is null because nothing is left to cancel.
        handler.Complete(m_result);
        m_log.Add("end " + m_name);
        return boost::shared_ptr<Async::Job>();
    }

    namespace
    {
        class ProbeFinish : public Async::Work
        {
        public:
            ProbeFinish(OrderProbe::Shared& shared, const Common::Error& result) : m_shared(shared), m_result(result) {}

            Common::Error Run() override
            {
                // Counted down inside the work, before the result is returned and the handler
                // completes; an action started by that completion therefore does not count as an
                // overlap.
                --m_shared.running;
                ++m_shared.finished;
                return m_result;
            }
            void Cancel() override {}

        private:
            OrderProbe::Shared& m_shared;
            Common::Error m_result;
        };
    }

    OrderProbe::OrderProbe(Shared& shared, int index, const Common::Error& result)
        : m_shared(shared), m_index(index), m_result(result)
    {
    }

    boost::shared_ptr<Async::Job> OrderProbe::Execute(Async::ActionHandler& handler)
    {
        // The atomic increment returns the new count: a probe starting alone sees 1, one starting
        // while another runs sees 2 and adds an overlap.
        if (++m_shared.running > 1)
            ++m_shared.overlaps;
        {
            std::lock_guard<std::mutex> lock(m_shared.lock);
            m_shared.starts.push_back(m_index);
        }
        std::auto_ptr<Async::Work> work(new ProbeFinish(m_shared, m_result));
        return Async::ExecuteWork(*Common::GetAsyncService(), work, handler);
    }

    class TestReader::ReadJob : public Async::BaseJob
    {
    public:
        ReadJob(TestReader& reader) : m_reader(reader) {}

        void Cancel() override
        {
            m_reader.m_log.Add("read cancelled");
            // Without this branch a cancel is only logged, and the read stays open until the test
            // calls Finish.
            if (m_reader.m_honourCancel)
                m_reader.Finish(Async::MakeCancelledError(0x7E57000000000002ULL));
        }

    private:
        TestReader& m_reader;
    };

    TestReader::TestReader(EventLog& log, const std::function<void(TestReader&)>& insideRead, bool honourCancel)
        : m_log(log), m_insideRead(insideRead), m_honourCancel(honourCancel), m_consumer(nullptr)
    {
    }

    TestReader::~TestReader() {}

    boost::shared_ptr<Async::Job> TestReader::Read(Async::ActionConsumer& consumer, Async::ActionHandler& handler)
    {
        m_log.Add("read");
        m_consumer = &consumer;
        // Each read gets a new slot holding its handler; Finish empties it to mark the read as
        // completed.
        m_handler = std::make_shared<std::atomic<Async::ActionHandler*>>(&handler);
        const boost::shared_ptr<Async::Job> job(new ReadJob(*this));
        // The script comes after the consumer and handler are stored, so it may call Produce and
        // even Finish before Read has returned its job.
        if (m_insideRead)
            m_insideRead(*this);
        return job;
    }

    // Takes ownership of the raw action. The consumer accepts it by emptying the auto_ptr; an
    // action still there afterwards moves to m_left and lives as long as the reader. Needs an
    // earlier Read, which sets the consumer.
    Common::Error TestReader::Produce(const std::string& name, Async::Action* action)
    {
        std::auto_ptr<Async::Action> offered(action);
        const Common::Error result = m_consumer->Consume(offered);
        m_log.Add("consume " + name + "=" + ResultName(result));
        if (offered.get())
        {
            m_log.Add(name + " left");
            m_left.emplace_back(offered.release());
        }
        return result;
    }

    void TestReader::Finish(const Common::Error& result)
    {
        const std::shared_ptr<std::atomic<Async::ActionHandler*>> pending = m_handler;
        // The exchange lets just one caller obtain the handler, so when Finish and a cancel race,
        // or Finish is called twice, the read completes once. The local shared_ptr keeps the slot
        // alive if the completion starts another Read.
        if (Async::ActionHandler* handler = pending->exchange(nullptr))
            handler->Complete(result);
    }

    int PumpAll()
    {
        // The cast also yields null when no service is set, which ends in the same test failure
        // and a count of 0.
        Host::ExecutionService* service = dynamic_cast<Host::ExecutionService*>(Common::GetAsyncService());
        if (!service)
        {
            ADD_FAILURE() << "no host service";
            return 0;
        }
        int runs = 0;
        // Items queued by the work being run are picked up too, so a chain of three actions, each
        // started by the previous completion, counts as 3.
        while (service->RunOne())
            ++runs;
        return runs;
    }
}
