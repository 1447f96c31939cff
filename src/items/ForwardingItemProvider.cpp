/*
 * Each operation asks Target for a provider, makes the same call on it and returns the job it
 * gives, adding no state, error handling or completion of its own. The pointer Target returns is a
 * temporary that lives until the end of the return statement, so this class does not keep the
 * provider alive for a job that runs on afterwards.
 */
#include "items/ForwardingItemProvider.h"

namespace Qarn
{
    namespace Zel
    {
        boost::shared_ptr<Async::Job> ForwardingItemProvider::ReportProvidedTypes(
            ItemTypeProcessor& processor, Async::ActionHandler& handler) const
        {
            return Target()->ReportProvidedTypes(processor, handler);
        }

        boost::shared_ptr<Async::Job> ForwardingItemProvider::ResolveItem(const ItemKey& key,
            const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer,
            Async::ActionHandler& handler) const
        {
            return Target()->ResolveItem(key, query, consumer, handler);
        }

        boost::shared_ptr<Async::Job> ForwardingItemProvider::SubscribeOnItem(const ItemKey& key,
            const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer,
            std::auto_ptr<ItemUpdateSubscription>& subscription, Async::ActionHandler& handler) const
        {
            // The subscription goes through by reference, so whatever the target stores lands
            // directly in the caller's pointer; passing the auto_ptr by value would move ownership
            // out of the caller's variable.
            return Target()->SubscribeOnItem(key, query, consumer, subscription, handler);
        }

        boost::shared_ptr<Async::Job> ForwardingItemProvider::FindChild(const ItemKey& parent, const ItemName& name,
            const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer,
            Async::ActionHandler& handler) const
        {
            return Target()->FindChild(parent, name, query, consumer, handler);
        }

        boost::shared_ptr<Async::Job> ForwardingItemProvider::ReportChildren(const ItemKey& parent,
            const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer,
            Async::ActionHandler& handler) const
        {
            return Target()->ReportChildren(parent, query, consumer, handler);
        }

        boost::shared_ptr<Async::Job> ForwardingItemProvider::SubscribeOnChildren(const ItemKey& parent,
            const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer,
            std::auto_ptr<ItemUpdateSubscription>& subscription, Async::ActionHandler& handler) const
        {
            // Target is asked again here, so this call may reach another provider than an earlier
            // ReportChildren did.
            return Target()->SubscribeOnChildren(parent, query, consumer, subscription, handler);
        }
    }
}
