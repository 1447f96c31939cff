#pragma once

#include "async/ObjectQueue.h"
#include "dml/store/Message.h"

#include <vector>

namespace Dml
{
    // Records the messages it consumes and plays them back on every Read.
    // No lock: playback comes after recording.
    class MessageRetranslator : public Async::ObjectConsumer<Message>, public Async::SyncObjectReader<Message>
    {
    public:
        MessageRetranslator();
        ~MessageRetranslator() override;

        bool Consume(const Message& message) override;
        // Stops after the first Consume that returns true.
        void Read(Async::ObjectConsumer<Message>& consumer) override;

    private:
        std::vector<Message> m_messages;
    };
}
