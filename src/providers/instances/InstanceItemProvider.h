#pragma once

#include "cluster/InstanceAccessor.h"
#include "items/ItemProvider.h"
#include "por/UnitFactory.h"
#include "providers/instances/EventManagement.h"
#include "providers/instances/InstanceItemAdapter.h"

#include <memory>

namespace Qarn
{
    namespace Pvk
    {
        // The provider of one instance kind: a restrained item set fed by an
        // instance tracker. The adapter, accessor, subscriber and factory are
        // the caller's and must outlive the provider. When it returns, the
        // tracker is subscribed and the item of every selected instance is
        // stored in the set; failures, a failed write among them, are thrown.
        std::auto_ptr<Zel::ItemProvider> CreateInstanceItemProvider(InstanceItemAdapter& adapter,
            InstanceManagement::InstanceAccessor& accessor, EventManagement::EventSubscriber& events,
            Por::Construction::UnitFactory* factory);
    }
}
