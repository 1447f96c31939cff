/*
 * Base for item providers that wrap another one: a subclass supplies the wrapped provider through
 * Target and overrides just the operations it alters. Target is called anew for every operation,
 * so a subclass may switch providers between calls, but it has to return a non-empty pointer
 * because the result is dereferenced at once.
 */
#pragma once

#include "items/ItemProvider.h"

#include <boost/shared_ptr.hpp>

namespace Qarn
{
    namespace Zel
    {
        // Passes every operation, with its arguments, to the target and
        // returns the target's job; a decorator overrides what it changes.
        class ForwardingItemProvider : public ItemProvider
        {
        public:
            boost::shared_ptr<Async::Job> ReportProvidedTypes(
                ItemTypeProcessor& processor, Async::ActionHandler& handler) const override;

            boost::shared_ptr<Async::Job> ResolveItem(const ItemKey& key,
                const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer,
                Async::ActionHandler& handler) const override;

            // No operation here goes through another one of this class. A decorator that changes
            // what ResolveItem delivers therefore has to override this method as well, or
            // subscribers get the target's items unchanged.
            boost::shared_ptr<Async::Job> SubscribeOnItem(const ItemKey& key,
                const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer,
                std::auto_ptr<ItemUpdateSubscription>& subscription, Async::ActionHandler& handler) const override;

            boost::shared_ptr<Async::Job> FindChild(const ItemKey& parent, const ItemName& name,
                const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer,
                Async::ActionHandler& handler) const override;

            boost::shared_ptr<Async::Job> ReportChildren(const ItemKey& parent,
                const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer,
                Async::ActionHandler& handler) const override;

            boost::shared_ptr<Async::Job> SubscribeOnChildren(const ItemKey& parent,
                const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer,
                std::auto_ptr<ItemUpdateSubscription>& subscription, Async::ActionHandler& handler) const override;

        protected:
            // Held for the length of each call only.
            virtual boost::shared_ptr<ItemProvider> Target() const = 0;
        };
    }
}
