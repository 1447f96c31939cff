#pragma once

#include "async/ObjectQueue.h"
#include "dml/post/MessageFilters.h"
#include "dml/store/Message.h"
#include "dml/store/ObjectPattern.h"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace Async
{
    namespace Detail
    {
        // Include this header wherever a queue of messages is made.
        template <>
        struct QueueReadDescriber<Dml::Message>
        {
            static QueueReadDescription Get();
        };
    }
}

namespace Dml
{
    // The change queue of one subscription: keeps what the pattern selects
    // until the subscription reads, and completes each read in the reader's
    // thread environment. What the pattern throws passes to the caller and
    // misses that message alone. Once a message is lost to the queue itself
    // (it could not be kept, or memory ran out while it was filtered), the
    // waiting read and every later one fail with what Consume threw.
    class FilteringQueue : public Async::ObjectQueue<Message>
    {
    public:
        // Takes the pattern over.
        explicit FilteringQueue(std::auto_ptr<ObjectPattern>& pattern);

        bool Consume(const Message& message) override;
        // The last copy of the returned job cancels a waiting read; its
        // handler still completes once (see Async::Job).
        boost::shared_ptr<Async::Job> Read(
            Async::ObjectConsumer<Message>& consumer, Async::ActionHandler& handler) override;

    private:
        // Between the filter and the queue: a message that passed the
        // pattern and could not be kept fails the storage.
        class Keeper : public Async::ObjectConsumer<Message>
        {
        public:
            Keeper(Async::Detail::Queue<Message>& storage, Async::ObjectConsumer<Message>& queue);

            bool Consume(const Message& message) override;

        private:
            Async::Detail::Queue<Message>& m_storage;
            Async::ObjectConsumer<Message>& m_queue;
        };

        // Destroyed after the storage, which cancels a waiting read.
        const std::unique_ptr<ObjectPattern> m_pattern;
        Async::Detail::Queue<Message> m_storage;
        Async::EnvironmentPreservingQueue<Message> m_queue;
        Keeper m_keeper;
        Filter m_filter;
    };

    // The two faces share the ownership of one queue; takes the pattern over.
    void CreateFilteringQueue(std::auto_ptr<ObjectPattern>& pattern,
        boost::shared_ptr<Async::ObjectConsumer<Message>>& consumer,
        boost::shared_ptr<Async::ObjectReader<Message>>& reader);
}
