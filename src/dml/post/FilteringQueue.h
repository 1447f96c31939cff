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
    // thread environment. Once a message could not be filtered or kept,
    // the waiting read and every later one fail with what Consume threw.
    class FilteringQueue : public Async::ObjectQueue<Message>
    {
    public:
        // Takes the pattern over.
        explicit FilteringQueue(std::auto_ptr<ObjectPattern>& pattern);

        bool Consume(const Message& message) override;
        // The last copy of the returned job lets a waiting read go: its
        // consumer and handler hear nothing more.
        boost::shared_ptr<Async::Job> Read(
            Async::ObjectConsumer<Message>& consumer, Async::ActionHandler& handler) override;

    private:
        // Destroyed after the storage, which cancels a waiting read.
        const std::unique_ptr<ObjectPattern> m_pattern;
        Async::Detail::Queue<Message> m_storage;
        Async::EnvironmentPreservingQueue<Message> m_queue;
        Filter m_filter;
    };

    // The two faces share the ownership of one queue; takes the pattern over.
    void CreateFilteringQueue(std::auto_ptr<ObjectPattern>& pattern,
        boost::shared_ptr<Async::ObjectConsumer<Message>>& consumer,
        boost::shared_ptr<Async::ObjectReader<Message>>& reader);
}
