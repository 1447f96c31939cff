/*
 * Gives the trigger interfaces their out-of-line destructors, the disposed registry its answers,
 * and message readers a delivery helper. The disposed registry reports through the handler it is
 * passed, so a caller meets this failure where it meets other asynchronous results.
 */
#include "dml/triggers/Trigger.h"

#include "async/Completion.h"
#include "common/MessageCatalogue.h"
#include "dml/store/Errors.h"

namespace Dml
{
    namespace
    {
        // Both errors share one code and one message, so the tag is what tells which call failed.
        const std::uint64_t kDisposedRegisterTag = 0x7A41C3D0E95B2F11ULL;
        const std::uint64_t kDisposedUnregisterTag = 0x7A41C3D0E95B2F2CULL;
    }

    Trigger::~Trigger() {}

    TriggerContext::~TriggerContext() {}

    TriggerRegistry::~TriggerRegistry() {}

    TriggerVisitor::~TriggerVisitor() {}

    TriggerCollection::~TriggerCollection() {}

    boost::shared_ptr<Async::Job> NullTriggerRegistry::Register(
        const ViewSpec&, Trigger&, std::uint32_t&, Async::ActionHandler& handler)
    {
        // The index variable is not written on this path, so its value means nothing to the
        // caller.
        return Async::CompleteWithError(
            handler, MakeError(kDisposedRegisterTag, kDisposedObjectCode, Common::Msg::DmlDisposedObject));
    }

    boost::shared_ptr<Async::Job> NullTriggerRegistry::Unregister(std::uint32_t, Async::ActionHandler& handler)
    {
        return Async::CompleteWithError(
            handler, MakeError(kDisposedUnregisterTag, kDisposedObjectCode, Common::Msg::DmlDisposedObject));
    }

    void ReadInto(Async::SyncObjectReader<Message>& reader, Async::ObjectConsumer<Message>& consumer)
    {
        reader.Read(consumer);
    }
}
