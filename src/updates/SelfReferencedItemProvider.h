#pragma once

#include "items/ItemProvider.h"

#include <boost/shared_ptr.hpp>

namespace Qarn
{
    namespace Pvk
    {
        // Forwards every call to its target, and every job and subscription
        // it hands out holds the target too: the target lives until the
        // provider and all of these are gone, whichever goes last.
        class SelfReferencedItemProvider : public Zel::ItemProvider
        {
        public:
            explicit SelfReferencedItemProvider(const boost::shared_ptr<Zel::ItemProvider>& target);

            boost::shared_ptr<Async::Job> ReportProvidedTypes(
                Zel::ItemTypeProcessor& processor, Async::ActionHandler& handler) const override;
            boost::shared_ptr<Async::Job> ResolveItem(const Zel::ItemKey& key,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                Async::ActionHandler& handler) const override;
            // On success the caller's slot holds a subscription that holds
            // the target; on failure it is left as the target left it.
            boost::shared_ptr<Async::Job> SubscribeOnItem(const Zel::ItemKey& key,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                std::auto_ptr<Zel::ItemUpdateSubscription>& subscription, Async::ActionHandler& handler) const override;
            boost::shared_ptr<Async::Job> FindChild(const Zel::ItemKey& parent, const Zel::ItemName& name,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                Async::ActionHandler& handler) const override;
            boost::shared_ptr<Async::Job> ReportChildren(const Zel::ItemKey& parent,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                Async::ActionHandler& handler) const override;
            boost::shared_ptr<Async::Job> SubscribeOnChildren(const Zel::ItemKey& parent,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                std::auto_ptr<Zel::ItemUpdateSubscription>& subscription, Async::ActionHandler& handler) const override;

        private:
            const boost::shared_ptr<Zel::ItemProvider> m_target;
        };
    }
}
