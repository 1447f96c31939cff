#pragma once

#include "async/Job.h"
#include "items/Hierarchy.h"
#include "items/ItemConsumers.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace Qarn
{
    namespace Zel
    {
        // Hands every item of the type below and including the hierarchy's
        // root to the consumer, in walk order, descending only into items
        // whose types may contain it. A type the hierarchy does not know, or
        // an error the hierarchy raises while the types are looked up,
        // completes the handler before the call returns. The hierarchy and
        // the consumer must outlive the job.
        boost::shared_ptr<Async::Job> FindItemsByType(Hierarchy& hierarchy, const std::string& typeID,
            const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer,
            Async::ActionHandler& handler);
    }
}
