#pragma once

#include "dml/post/MessageFilters.h"
#include "dml/triggers/Trigger.h"

namespace Dml
{
    // Takes one message through every registered trigger in registration
    // order: each sees the images its pattern accepts, with the wave's
    // context; the first failure ends the walk for that message. Made once
    // per wave; owns neither collaborator.
    class TriggerActivatingConsumer : public AsyncConsumer
    {
    public:
        TriggerActivatingConsumer(TriggerCollection& collection, TriggerContext& context);

        // The job works on its own copy of the message.
        boost::shared_ptr<Async::Job> Consume(const Message& message, Async::ActionHandler& handler) override;

    private:
        TriggerCollection& m_collection;
        TriggerContext& m_context;
    };

    // A failure becomes 0xF90004 naming the trigger, with the trigger's
    // error as its cause, and is traced; success passes unchanged.
    Common::Error DecorateTriggerError(const Common::Error& error, const Trigger& trigger);
}
