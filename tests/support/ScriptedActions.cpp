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
        taken.swap(m_entries);
        return taken;
    }

    std::string ResultName(const Common::Error& result)
    {
        if (result.GetCode() == 0)
            return "ok";
        if (Async::ChainHolds(result, Async::kCancelledCode))
            return "cancelled";
        Common::Error e = result;
        while (e.GetCode() == Async::kDescriptionCode && !e.GetSubError().IsEmpty())
            e = e.GetSubError();
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(e.GetCode()));
        return text;
    }

    LoggingHandler::LoggingHandler(EventLog& log, const std::string& name, const std::function<void()>& then)
        : m_log(log), m_name(name), m_then(then), m_count(0)
    {
    }

    void LoggingHandler::Complete(const Common::Error& result)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (++m_count > 1)
            {
                ADD_FAILURE() << m_name << " completed " << m_count << " times";
                return;
            }
            m_result = result;
        }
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
        handler.Complete(m_result);
        m_log.Add("end " + m_name);
        return boost::shared_ptr<Async::Job>();
    }

    int PumpAll()
    {
        Host::ExecutionService* service = dynamic_cast<Host::ExecutionService*>(Common::GetAsyncService());
        if (!service)
        {
            ADD_FAILURE() << "no host service";
            return 0;
        }
        int runs = 0;
        while (service->RunOne())
            ++runs;
        return runs;
    }
}
