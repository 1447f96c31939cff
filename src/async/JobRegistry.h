#pragma once

#include "async/JobControl.h"
#include "common/Mutex.h"

#include <boost/shared_ptr.hpp>

#include <list>

namespace Async
{
    namespace Detail
    {
        // Counts the jobs a component has running so that it can shut down
        // in order: softly, waiting for them, or hard, cancelling them first.
        // New work is refused once shutdown has begun.
        class JobRegistryBase
        {
        public:
            // One operation run through the registry; its job part cancels
            // the operation.
            class ExecutionRecord : public ActionHandler, public BaseJob
            {
            public:
                explicit ExecutionRecord(JobRegistryBase& registry);

                void Complete(const Common::Error& result) override;
                void Cancel() override { m_control.Cancel(); }
                // Delivers the result to the client; what it throws is traced.
                virtual void CompleteClient(Common::Error& result) = 0;

            private:
                friend class JobRegistryBase;

                JobRegistryBase* m_registry;
                bool m_registered;
                std::list<boost::shared_ptr<ExecutionRecord>>::iterator m_position;
                JobControl m_control;
            };

            explicit JobRegistryBase(DescriptiveEntity* owner);
            JobRegistryBase(const JobRegistryBase&) = delete;
            JobRegistryBase& operator=(const JobRegistryBase&) = delete;

            // Runs the action for the record, or refuses it with 0xF9000A
            // once shutdown has begun; the job is the record's.
            boost::shared_ptr<Job> Execute(const boost::shared_ptr<ExecutionRecord>& record, Action& action);
            // The handler is completed when the last running job has ended.
            boost::shared_ptr<Job> Shutdown(ActionHandler& handler, bool hard);

        private:
            class ShutdownJob;
            typedef std::list<boost::shared_ptr<ExecutionRecord>> Records;

            void Unregister(ExecutionRecord& record);

            DescriptiveEntity* m_owner;
            // Guards the records and the shutdown job.
            Common::Mutex m_mutex;
            Records m_records VQA_GUARDED_BY(m_mutex);
            boost::shared_ptr<ShutdownJob> m_shutdown VQA_GUARDED_BY(m_mutex);
        };
    }

    // A registry whose records hand each client completion a value of T.
    template <class T>
    class JobRegistry : public Detail::JobRegistryBase
    {
    public:
        class CompletionHandler
        {
        public:
            virtual ~CompletionHandler() {}
            virtual void Complete(const Common::Error& result, T& data) = 0;
        };

        class ClientExecutionRecord : public ExecutionRecord
        {
        public:
            ClientExecutionRecord(JobRegistry& registry, const T& data, CompletionHandler& handler)
                : ExecutionRecord(registry), m_data(data), m_handler(&handler)
            {
            }

            void CompleteClient(Common::Error& result) override { m_handler->Complete(result, m_data); }

        private:
            T m_data;
            CompletionHandler* m_handler;
        };

        explicit JobRegistry(DescriptiveEntity* owner) : Detail::JobRegistryBase(owner) {}
    };
}
