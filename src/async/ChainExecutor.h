#pragma once

#include "async/ActionAdaptor.h"
#include "async/CompletionGuard.h"
#include "async/JobControl.h"
#include "async/TailRecursion.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

namespace Async
{
    namespace Detail
    {
        EntityDescription DescribeChainExecutorStep();

        // Runs an operation F(element&, ActionHandler&) -> job on each element
        // of a range in order, one at a time, and reports success or the first
        // failure; elements after a failure are not run. The range and what F
        // refers to must outlive the job. Elements that complete inside their
        // own start are run by a loop, not by nested calls.
        template <class Iterator, class EndIterator, class F>
        class ChainExecutorJob : public BaseJob,
                                 private ActionHandler,
                                 private TailRecursionController,
                                 public boost::enable_shared_from_this<ChainExecutorJob<Iterator, EndIterator, F>>
        {
        public:
            ChainExecutorJob(Iterator begin, EndIterator end, const F& operation, ActionHandler& client)
                : m_position(begin), m_end(end), m_operation(operation), m_client(&client)
            {
            }

            EntityDescription Describe() const override { return DescribeChainExecutorStep(); }
            void Cancel() override { m_control.Cancel(); }

            void Run() { Process(); }

        private:
            boost::shared_ptr<void> GetKeepAlive() override { return this->shared_from_this(); }

            void ProcessStep() override
            {
                if (m_position == m_end)
                {
                    CompleteGuarded(*m_client, Common::GetEmptyError());
                    return;
                }
                auto& element = *m_position;
                ++m_position;
                auto call = [this, &element](ActionHandler& handler) { return m_operation(element, handler); };
                ActionRefAdaptor<decltype(call)> action(call);
                // No owner: the first failure reaches the client as the element delivered it,
                // whether it arrives during the element's start or later.
                m_control.Perform(action, *this, nullptr);
            }

            void Complete(const Common::Error& result) override
            {
                const boost::shared_ptr<ChainExecutorJob> self = this->weak_from_this().lock();
                if (result.Succeeded())
                    Schedule();
                else
                    CompleteGuarded(*m_client, result);
            }

            Iterator m_position;
            EndIterator m_end;
            F m_operation;
            ActionHandler* m_client;
            JobControl m_control;
        };

        // The handle holds the chain job, also for an empty range, whose
        // client is completed before the call returns. Nothing thrown leaves.
        template <class Iterator, class EndIterator, class F>
        boost::shared_ptr<Job> ExecuteChain(Iterator begin, EndIterator end, const F& operation, ActionHandler& client)
        {
            typedef ChainExecutorJob<Iterator, EndIterator, F> ChainJob;
            boost::shared_ptr<ChainJob> job;
            try
            {
                job.reset(new ChainJob(begin, end, operation, client));
            }
            catch (...)
            {
                JobControl::PerformExceptionDescription description;
                CompleteGuarded(client, SafeOperationDescription::HandleCurrentException(description));
                return boost::shared_ptr<Job>();
            }
            job->Run();
            return job;
        }
    }
}
