#include "dml/post/MessageFilters.h"

#include "async/Completion.h"
#include "async/LazyBarrier.h"
#include "async/LifeCycle.h"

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

        class ConsumeAction : public Async::Action
        {
        public:
            ConsumeAction(AsyncConsumer& consumer, const Message& message)
                : m_consumer(consumer)
                , m_message(message)
            {
            }

            boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
            {
                return m_consumer.Consume(m_message, handler);
            }

        private:
            AsyncConsumer& m_consumer;
            Message m_message;
        };

        class AsyncConsumerStarter : public Async::ObjectConsumer<Message>
        {
        public:
            explicit AsyncConsumerStarter(const boost::shared_ptr<AsyncConsumer>& consumer) : m_consumer(consumer) {}

            bool Consume(const Message& message) override
            {
                ConsumeAction action(*m_consumer, message);
                m_barrier.Execute(action);
                return false;
            }

            Async::LazyBarrier& GetBarrier() { return m_barrier; }

        private:
            const boost::shared_ptr<AsyncConsumer>& m_consumer;
            Async::LazyBarrier m_barrier;
        };
    }

    Filter::Filter(ObjectPattern& pattern, Async::ObjectConsumer<Message>& downstream)
        : m_pattern(pattern)
        , m_downstream(downstream)
    {
    }

    bool Filter::Consume(const Message& message)
    {
        const Message filtered = FilterMessage(m_pattern, message);
        if (IsNoChange(filtered))
            return false;
        return m_downstream.Consume(filtered);
    }

    AsyncFilter::AsyncFilter(ObjectPattern& pattern, AsyncConsumer& downstream)
        : m_pattern(pattern)
        , m_downstream(downstream)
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
        return Async::Detail::MakeLifeCycleJob(starter.GetBarrier().Wait(handler), consumer);
    }
}
