#include "dml/post/FilteringQueue.h"

#include "async/Errors.h"
#include "common/MessageCatalogue.h"

#include <new>

namespace Async
{
    namespace Detail
    {
        namespace
        {
            // The tag in the low half, the site in the high half.
            const std::uint64_t kMessageReadTag = 0x1AC87C649813C4FFULL;

            void DescribeMessageRead(EntityDescription& description)
            {
                description = MakeCatalogueDescription(kMessageReadTag, Common::Msg::DmlMessageQueuePendingRead);
            }
        }

        QueueReadDescription QueueReadDescriber<Dml::Message>::Get() { return &DescribeMessageRead; }
    }
}

namespace Dml
{
    FilteringQueue::Keeper::Keeper(Async::Detail::Queue<Message>& storage, Async::ObjectConsumer<Message>& queue)
        : m_storage(storage), m_queue(queue)
    {
    }

    // A message that could not be kept would leave the subscription behind
    // the store for good: its reads fail from then on.
    bool FilteringQueue::Keeper::Consume(const Message& message)
    {
        try
        {
            return m_queue.Consume(message);
        }
        catch (const Common::Error& error)
        {
            m_storage.Fail(error);
            throw;
        }
        catch (const std::bad_alloc&)
        {
            m_storage.Fail(Async::OutOfMemoryError());
            throw;
        }
        catch (...)
        {
            m_storage.Fail(Async::LogicError());
            throw;
        }
    }

    FilteringQueue::FilteringQueue(std::auto_ptr<ObjectPattern>& pattern)
        : m_pattern(pattern.release()),
          m_queue(m_storage),
          m_keeper(m_storage, m_queue),
          m_filter(*m_pattern, m_keeper)
    {
    }

    bool FilteringQueue::Consume(const Message& message)
    {
        try
        {
            return m_filter.Consume(message);
        }
        catch (const std::bad_alloc&)
        {
            // Lost while it was filtered, whether or not it would have been kept.
            m_storage.Fail(Async::OutOfMemoryError());
            throw;
        }
        // What the pattern itself throws misses this message only; the
        // dispatcher traces it.
    }

    boost::shared_ptr<Async::Job> FilteringQueue::Read(
        Async::ObjectConsumer<Message>& consumer, Async::ActionHandler& handler)
    {
        return m_queue.Read(consumer, handler);
    }

    void CreateFilteringQueue(std::auto_ptr<ObjectPattern>& pattern,
        boost::shared_ptr<Async::ObjectConsumer<Message>>& consumer,
        boost::shared_ptr<Async::ObjectReader<Message>>& reader)
    {
        const boost::shared_ptr<FilteringQueue> queue(new FilteringQueue(pattern));
        consumer = queue;
        reader = queue;
    }
}
