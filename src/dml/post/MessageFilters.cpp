#include "dml/post/MessageFilters.h"

#include "async/Completion.h"
#include "async/DelegatingActionHandler.h"
#include "async/JobControl.h"
#include "async/LazyBarrier.h"
#include "async/LifeCycle.h"
#include "common/MakeShared.h"
#include "common/Mutex.h"

#include <utility>

namespace Dml
{
    AsyncConsumer::~AsyncConsumer() {}

    namespace
    {
        // The before image is tested first.
        Message FilterMessage(ObjectPattern& pattern, const Message& message)
        {
            Message filtered;
            if (message.before && pattern.Match(*message.before))
                filtered.before = message.before;
            if (message.after && pattern.Match(*message.after))
                filtered.after = message.after;
            return filtered;
        }

        bool IsNoChange(const Message& message) { return !message.before && !message.after; }

        // The first failure of a delivery in completion order. The barrier
        // alone would lose a failure that completes before the delivery
        // waits on it, as one completed inside its start does.
        class DeliveryResult
        {
        public:
            void Record(const Common::Error& result)
            {
                if (result.Succeeded())
                    return;
                Common::MutexLock lock(m_lock);
                if (m_first.Succeeded())
                    m_first = result;
            }

            Common::Error Get()
            {
                Common::MutexLock lock(m_lock);
                return m_first;
            }

        private:
            Common::Mutex m_lock;
            Common::Error m_first VQA_GUARDED_BY(m_lock);
        };

        // Sees one consumption's result on its way to the barrier.
        class RecordingHandler : public Async::DelegatingActionHandler
        {
        public:
            explicit RecordingHandler(const boost::shared_ptr<DeliveryResult>& result) : m_result(result) {}

            Common::Error ProcessResult(const Common::Error& result) override
            {
                m_result->Record(result);
                return result;
            }

        private:
            boost::shared_ptr<DeliveryResult> m_result;
        };

        // The delivery's client sees the first failure the consumptions had.
        class FinalHandler : public Async::DelegatingActionHandler
        {
        public:
            FinalHandler(const boost::shared_ptr<DeliveryResult>& result, Async::ActionHandler& client)
                : Async::DelegatingActionHandler(client), m_result(result)
            {
            }

            Common::Error ProcessResult(const Common::Error& result) override
            {
                const Common::Error first = m_result->Get();
                return first.Succeeded() ? result : first;
            }

        private:
            boost::shared_ptr<DeliveryResult> m_result;
        };

        class ConsumeAction : public Async::Action
        {
        public:
            ConsumeAction(
                AsyncConsumer& consumer, const Message& message, const boost::shared_ptr<DeliveryResult>& result)
                : m_consumer(consumer), m_message(message), m_result(result)
            {
            }

            // The recording handler lives as long as the consumption's job,
            // which the barrier keeps until the consumption has completed.
            boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
            {
                const boost::shared_ptr<RecordingHandler> recorder = Common::MakeShared<RecordingHandler>(m_result);
                recorder->SetTarget(handler);
                try
                {
                    return Async::Detail::MakeLifeCycleJob(m_consumer.Consume(m_message, *recorder), recorder);
                }
                catch (...)
                {
                    Async::JobControl::PerformExceptionDescription description;
                    m_result->Record(Async::SafeOperationDescription::HandleCurrentException(description));
                    throw;
                }
            }

        private:
            AsyncConsumer& m_consumer;
            Message m_message;
            boost::shared_ptr<DeliveryResult> m_result;
        };

        class AsyncConsumerStarter : public Async::ObjectConsumer<Message>
        {
        public:
            explicit AsyncConsumerStarter(const boost::shared_ptr<AsyncConsumer>& consumer)
                : m_consumer(consumer), m_result(Common::MakeShared<DeliveryResult>())
            {
            }

            bool Consume(const Message& message) override
            {
                ConsumeAction action(*m_consumer, message, m_result);
                m_result->Record(m_barrier.Execute(action));
                return false;
            }

            // Hands the barrier to the client; the job keeps the consumer
            // and the handler alive.
            boost::shared_ptr<Async::Job> Wait(Async::ActionHandler& client)
            {
                const boost::shared_ptr<FinalHandler> final = Common::MakeShared<FinalHandler>(m_result, client);
                return Async::Detail::MakeLifeCycleJob(m_barrier.Wait(*final), std::make_pair(m_consumer, final));
            }

        private:
            const boost::shared_ptr<AsyncConsumer>& m_consumer;
            boost::shared_ptr<DeliveryResult> m_result;
            Async::LazyBarrier m_barrier;
        };
    }

    Filter::Filter(ObjectPattern& pattern, Async::ObjectConsumer<Message>& downstream)
        : m_pattern(pattern), m_downstream(downstream)
    {
    }

    bool Filter::Consume(const Message& message)
    {
        // The before image is tested first.
        const bool before = message.before && m_pattern.Match(*message.before);
        const bool after = message.after && m_pattern.Match(*message.after);
        if (!before && !after)
            return false;
        // Kept whole, the message goes on itself, without copies of its handles.
        if (before == static_cast<bool>(message.before) && after == static_cast<bool>(message.after))
            return m_downstream.Consume(message);
        return m_downstream.Consume(before ? Message(message.before, nullptr) : Message(nullptr, message.after));
    }

    AsyncFilter::AsyncFilter(ObjectPattern& pattern, AsyncConsumer& downstream)
        : m_pattern(pattern), m_downstream(downstream)
    {
    }

    boost::shared_ptr<Async::Job> AsyncFilter::Consume(const Message& message, Async::ActionHandler& handler)
    {
        const Message filtered = FilterMessage(m_pattern, message);
        if (IsNoChange(filtered))
            return Async::CompleteWithSuccess(handler);
        return m_downstream.Consume(filtered, handler);
    }

    boost::shared_ptr<Async::Job> DeliverToAsyncConsumer(Async::SyncObjectReader<Message>& reader,
        const boost::shared_ptr<AsyncConsumer>& consumer, Async::ActionHandler& handler)
    {
        AsyncConsumerStarter starter(consumer);
        reader.Read(starter);
        return starter.Wait(handler);
    }
}
