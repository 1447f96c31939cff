#pragma once

#include "common/Guid.h"
#include "dml/post/PostOffice.h"
#include "items/ItemProvider.h"
#include "por/UnitFactory.h"

namespace Qarn
{
    namespace Pvk
    {
        // Serves the items and item types stored as units behind a post
        // office. Each request becomes a view specification whose options are
        // the caller's query; with a browsing session, a copy of the query
        // that names it. Owns nothing: the post office and the factory must
        // outlive the provider and every job and subscription it made, the
        // provider itself may go while they run. Never changes after
        // construction.
        class TranslatingItemProvider : public Zel::ItemProvider
        {
        public:
            // Every request names the session.
            TranslatingItemProvider(
                const Common::Guid& session, Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory);
            // Requests carry the caller's query as it is.
            TranslatingItemProvider(Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory);
            ~TranslatingItemProvider() override;

            // What may be thrown is as ItemProvider says: with a session, a
            // query that is neither empty nor a composite, and a failure while
            // the view specification is built.
            boost::shared_ptr<Async::Job> ReportProvidedTypes(
                Zel::ItemTypeProcessor& processor, Async::ActionHandler& handler) const override;
            boost::shared_ptr<Async::Job> ResolveItem(const Zel::ItemKey& key,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                Async::ActionHandler& handler) const override;
            // The current items go to the consumer, each cached; on success
            // the caller's slot then holds the subscription, whose reading
            // turns changes into whole items. A query asking for full
            // objects is sent without that request: changes must come as
            // key objects and diffs for the cache to apply them. A
            // subscription the slot already holds is destroyed first: the
            // caller must have cancelled its reading jobs and waited for
            // their handlers.
            boost::shared_ptr<Async::Job> SubscribeOnItem(const Zel::ItemKey& key,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                std::auto_ptr<Zel::ItemUpdateSubscription>& subscription, Async::ActionHandler& handler) const override;
            boost::shared_ptr<Async::Job> FindChild(const Zel::ItemKey& parent, const Zel::ItemName& name,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                Async::ActionHandler& handler) const override;
            boost::shared_ptr<Async::Job> ReportChildren(const Zel::ItemKey& parent,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                Async::ActionHandler& handler) const override;
            // As SubscribeOnItem, over the children of the parent.
            boost::shared_ptr<Async::Job> SubscribeOnChildren(const Zel::ItemKey& parent,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                std::auto_ptr<Zel::ItemUpdateSubscription>& subscription, Async::ActionHandler& handler) const override;

        private:
            // The caller's query as the request's options: shared without a
            // session, else a composite copy naming the session.
            boost::shared_ptr<const Por::View::Unit> PrepareQuery(
                const boost::shared_ptr<const Por::View::Unit>& query) const;
            // The prepared query, asking for key objects and diffs.
            boost::shared_ptr<const Por::View::Unit> PrepareSubscriptionQuery(
                const boost::shared_ptr<const Por::View::Unit>& query) const;

            bool m_sessionAbsent;
            Common::Guid m_session;
            Dml::PostOffice* m_postOffice;
            Por::Construction::UnitFactory* m_factory;
        };
    }
}
