#pragma once

#include "async/Job.h"
#include "common/NonCopyable.h"
#include "items/Item.h"
#include "items/ItemConsumers.h"
#include "items/ItemKey.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <utility>

namespace Qarn
{
    namespace Zel
    {
        // Implemented by the subscriber; the subscription's reading calls it.
        class ItemUpdateConsumer : public virtual Common::NonCopyable
        {
        public:
            ~ItemUpdateConsumer() override {}

            // Each may take the item out of the pointer.
            virtual void ItemAppeared(std::auto_ptr<Item>& item) = 0;
            // The whole item as it is after the change.
            virtual void ItemChanged(std::auto_ptr<Item>& item) = 0;
            // The key and the path element of the item that went.
            virtual void ItemDisappeared(const std::pair<ItemKey, ItemName>& item) = 0;
        };

        // Handed out by the subscribe operations, owned by the caller; it must
        // outlive every reading job it started. A reading job may be let go of
        // as an operation's job may (ItemProvider); its completion and the
        // updates arrive on the thread that completes the wait.
        class ItemUpdateSubscription : public virtual Common::NonCopyable
        {
        public:
            ~ItemUpdateSubscription() override {}

            virtual boost::shared_ptr<Async::Job> ReadUpdates(
                ItemUpdateConsumer& consumer, Async::ActionHandler& handler) = 0;
        };
    }
}
