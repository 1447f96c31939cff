/*
 * Messages go into a vector in arrival order, and a replay removes nothing, so the next Read
 * starts again from the first one.
 */
#include "dml/store/MessageRetranslator.h"

namespace Dml
{
    MessageRetranslator::MessageRetranslator() {}

    MessageRetranslator::~MessageRetranslator() {}

    bool MessageRetranslator::Consume(const Message& message)
    {
        m_messages.push_back(message);
        // False asks for more: a source that stops on true, as Read does, goes on delivering.
        return false;
    }

    void MessageRetranslator::Read(Async::ObjectConsumer<Message>& consumer)
    {
        for (const Message& message : m_messages)
        {
            if (consumer.Consume(message))
                return;
        }
    }
}
