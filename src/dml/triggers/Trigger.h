#pragma once

#include "async/Job.h"
#include "async/ObjectQueue.h"
#include "common/NonCopyable.h"
#include "dml/post/InformationDesk.h"
#include "dml/store/Errors.h"
#include "dml/store/Message.h"
#include "dml/store/ObjectPattern.h"
#include "dml/store/ObjectRegistry.h"
#include "dml/store/ViewSpec.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

// Triggers are called for every change of a stored object in their view,
// inside the commit of the change and before it is committed. Every
// asynchronous operation completes its handler exactly once.
namespace Dml
{
    class TriggerContext;

    // Implemented by clients. The images are valid until the handler has
    // been called.
    class Trigger
    {
    public:
        virtual ~Trigger();

        // An object appeared in the trigger's view.
        virtual boost::shared_ptr<Async::Job> OnObjectCreated(
            const Por::View::Unit& after, TriggerContext& context, Async::ActionHandler& handler) = 0;
        // An object of the view changed and stays in it.
        virtual boost::shared_ptr<Async::Job> OnObjectUpdated(const Por::View::Unit& before,
            const Por::View::Unit& after, TriggerContext& context, Async::ActionHandler& handler) = 0;
        // An object left the view.
        virtual boost::shared_ptr<Async::Job> OnObjectDeleted(
            const Por::View::Unit& before, TriggerContext& context, Async::ActionHandler& handler) = 0;
        // Names the trigger in the errors it causes.
        virtual Async::EntityDescription Describe() const = 0;
    };

    // What a trigger may do inside the running commit.
    class TriggerContext : private Common::NonCopyable
    {
    public:
        virtual ~TriggerContext();

        // Changes made here are stamped and are the next wave's input.
        virtual ObjectRegistry& GetObjectRegistry() = 0;
        // Reads objects as the running commit sees them.
        virtual InformationDesk& GetInformationDesk() = 0;
    };

    class TriggerRegistry : private Common::NonCopyable
    {
    public:
        virtual ~TriggerRegistry();

        // The trigger must outlive the core that runs it: a registration
        // stays until it is unregistered, also when the handle it was made
        // through is disposed. The index variable is written before the
        // handler is called and must stay valid until then.
        virtual boost::shared_ptr<Async::Job> Register(
            const ViewSpec& specification, Trigger& trigger, std::uint32_t& index, Async::ActionHandler& handler) = 0;
        virtual boost::shared_ptr<Async::Job> Unregister(std::uint32_t index, Async::ActionHandler& handler) = 0;
    };

    class TriggerVisitor : private Common::NonCopyable
    {
    public:
        virtual ~TriggerVisitor();

        // Once per registered trigger, with the pattern of its view.
        virtual boost::shared_ptr<Async::Job> Visit(
            ObjectPattern& pattern, Trigger& trigger, Async::ActionHandler& handler) = 0;
    };

    class TriggerCollection : private Common::NonCopyable
    {
    public:
        virtual ~TriggerCollection();

        virtual boost::shared_ptr<Async::Job> Visit(TriggerVisitor& visitor, Async::ActionHandler& handler) = 0;
    };

    // Answers every call at once with 0xFC0017: what a disposed handle
    // forwards to.
    class NullTriggerRegistry : public TriggerRegistry
    {
    public:
        boost::shared_ptr<Async::Job> Register(const ViewSpec& specification, Trigger& trigger, std::uint32_t& index,
            Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Unregister(std::uint32_t index, Async::ActionHandler& handler) override;
    };

    // Hands every message of the reader to the consumer, in order, until it
    // asks to stop.
    void ReadInto(Async::SyncObjectReader<Message>& reader, Async::ObjectConsumer<Message>& consumer);
}
