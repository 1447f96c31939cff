#pragma once

#include "async/Job.h"
#include "async/ObjectQueue.h"
#include "common/NonCopyable.h"
#include "dml/store/Message.h"
#include "dml/store/ObjectPattern.h"

#include <boost/shared_ptr.hpp>

namespace Dml
{
    class AsyncConsumer : private Common::NonCopyable
    {
    public:
        virtual ~AsyncConsumer();

        // May be called concurrently.
        virtual boost::shared_ptr<Async::Job> Consume(const Message& message, Async::ActionHandler& handler) = 0;
    };

    // Keeps the images the pattern accepts: a change seen from one side only
    // becomes an appearance or a disappearance; one seen from neither is
    // dropped. Owns neither collaborator.
    class Filter : public Async::ObjectConsumer<Message>
    {
    public:
        Filter(ObjectPattern& pattern, Async::ObjectConsumer<Message>& downstream);

        // False without calling downstream for a dropped message.
        bool Consume(const Message& message) override;

    private:
        ObjectPattern& m_pattern;
        Async::ObjectConsumer<Message>& m_downstream;
    };

    class AsyncFilter : public AsyncConsumer
    {
    public:
        AsyncFilter(ObjectPattern& pattern, AsyncConsumer& downstream);

        // A dropped message completes with success at once.
        boost::shared_ptr<Async::Job> Consume(const Message& message, Async::ActionHandler& handler) override;

    private:
        ObjectPattern& m_pattern;
        AsyncConsumer& m_downstream;
    };

    // Starts one consumption per message of the reader, all running at
    // once, and completes when every one has; the job keeps the consumer
    // alive. When Read throws, the exception passes only once the
    // consumptions already started have completed.
    boost::shared_ptr<Async::Job> DeliverToAsyncConsumer(Async::SyncObjectReader<Message>& reader,
        const boost::shared_ptr<AsyncConsumer>& consumer, Async::ActionHandler& handler);
}
