#pragma once

#include "async/Asynchronizer.h"
#include "async/Job.h"

#include <atomic>
#include <cstdint>
#include <memory>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace TestSupport
{
    // What the actions and handlers of one interleaving did, in order; safe
    // to add to from several threads.
    class EventLog
    {
    public:
        void Add(const std::string& entry);
        std::vector<std::string> Take();

    private:
        std::mutex m_lock;
        std::vector<std::string> m_entries;
    };

    // "ok" for success, otherwise every record's code, head first, joined by
    // ">", with 0xF90002 written "cancelled" (so "0xF90004>cancelled").
    std::string ResultName(const Common::Error& result);

    // Logs "<name>=<result>" when completed; a second completion fails the
    // test. The optional call runs after the entry is logged.
    class LoggingHandler : public Async::ActionHandler
    {
    public:
        LoggingHandler(EventLog& log, const std::string& name, const std::function<void()>& then = nullptr);

        void Complete(const Common::Error& result) override;

        bool IsCompleted() const;
        Common::Error GetResult() const;

    private:
        EventLog& m_log;
        std::string m_name;
        std::function<void()> m_then;
        mutable std::mutex m_lock;
        int m_count;
        Common::Error m_result;
    };

    // Logs "start <name>" and hands a work item to the module's host service;
    // the work logs "run <name>" and returns the given result. A cancelled
    // item completes with 0xF90002 without running.
    class ServiceAction : public Async::Action
    {
    public:
        ServiceAction(EventLog& log, const std::string& name, const Common::Error& result = Common::Error());
        ~ServiceAction();

        boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override;

        // Called inside Execute, after the start has been logged.
        std::function<void()> onStart;

    private:
        EventLog& m_log;
        std::string m_name;
        Common::Error m_result;
    };

    // Logs "start <name>", completes with the result inside Execute, then
    // logs "end <name>" before returning.
    class LoggingSyncAction : public Async::Action
    {
    public:
        LoggingSyncAction(EventLog& log, const std::string& name, const Common::Error& result = Common::Error());

        boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override;

    private:
        EventLog& m_log;
        std::string m_name;
        Common::Error m_result;
    };

    // A reader the test drives: Produce hands an action to the consumer and
    // logs "consume <name>=<result>" (and "<name> left" when the consumer
    // left the action with the reader); Finish completes the read. The
    // optional script runs inside Read. Cancel of the read logs "read
    // cancelled" and, when honoured, completes the read with 0xF90002.
    class TestReader : public Async::ActionReader
    {
    public:
        TestReader(
            EventLog& log, const std::function<void(TestReader&)>& insideRead = nullptr, bool honourCancel = true);
        ~TestReader();

        boost::shared_ptr<Async::Job> Read(Async::ActionConsumer& consumer, Async::ActionHandler& handler) override;

        Common::Error Produce(const std::string& name, Async::Action* action);
        void Finish(const Common::Error& result = Common::Error());
        EventLog& GetLog() { return m_log; }

    private:
        class ReadJob;

        EventLog& m_log;
        std::function<void(TestReader&)> m_insideRead;
        bool m_honourCancel;
        Async::ActionConsumer* m_consumer;
        std::shared_ptr<std::atomic<Async::ActionHandler*>> m_handler;
        std::vector<std::unique_ptr<Async::Action>> m_left;
    };

    // Records the order of its start and whether another probe of the same
    // record was running then, and finishes on a host service thread, with
    // the given result.
    class OrderProbe : public Async::Action
    {
    public:
        struct Shared
        {
            std::mutex lock;
            std::vector<int> starts;
            std::atomic<int> running{0};
            std::atomic<int> overlaps{0};
            std::atomic<int> finished{0};
        };

        OrderProbe(Shared& shared, int index, const Common::Error& result = Common::Error());

        boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override;

    private:
        Shared& m_shared;
        int m_index;
        Common::Error m_result;
    };

    // Runs the manual service's queued items until none is left; the count run.
    int PumpAll();
}
