#pragma once

#include "async/Job.h"
#include "async/ObjectQueue.h"
#include "common/NonCopyable.h"
#include "dml/store/Message.h"
#include "dml/store/ObjectStore.h"

#include <boost/shared_ptr.hpp>

namespace Dml
{
    // Runs the triggers over the changes of one commit; the triggers' own
    // changes go into the same transaction.
    class TriggerProcessor : private Common::NonCopyable
    {
    public:
        virtual ~TriggerProcessor();

        virtual boost::shared_ptr<Async::Job> Process(Async::SyncObjectReader<Message>& modifications,
            ObjectStoreTransaction& transaction, Async::ActionHandler& handler) = 0;
    };
}
