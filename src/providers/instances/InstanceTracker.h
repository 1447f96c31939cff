#pragma once

#include "async/Job.h"
#include "cluster/InstanceAccessor.h"
#include "por/UnitFactory.h"
#include "providers/instances/EventManagement.h"
#include "providers/instances/InstanceItemAdapter.h"
#include "typemeta/Instance.h"
#include "updates/UpdateNotifier.h"

#include <boost/shared_ptr.hpp>

namespace Qarn
{
    namespace Pvk
    {
        // Keeps an item set equal to the host's instances of one kind: an
        // item per selected instance, rewritten and removed as instance
        // events arrive on the event manager's threads. Cancel withdraws the
        // subscription once and then waits for the Handle calls still running
        // on other threads; events handled after it change nothing.
        class InstanceTracker : public Async::BaseJob, public EventManagement::EventHandler
        {
        public:
            // Builds the instance's item and hands it to the set, unless the
            // instance has no ID (the zero GUID), which is traced instead.
            virtual void RewriteInstanceItem(const InstanceManagement::Instance& instance) = 0;
        };

        // Subscribes to instance events, then writes the item of every
        // instance the adapter selects; failures are thrown after the
        // subscription has been withdrawn. The adapter, factory, subscriber
        // and notifier must outlive the tracker; the accessor is used only here.
        boost::shared_ptr<InstanceTracker> CreateInstanceTracker(InstanceItemAdapter& adapter,
            InstanceManagement::InstanceAccessor& accessor, Por::Construction::UnitFactory* factory,
            EventManagement::EventSubscriber& events, UpdateNotifier& notifier);
    }
}
