#pragma once

#include "items/ItemProvider.h"

namespace TestSupport
{
    // A provider that serves nothing: every operation completes its handler
    // with success at once and returns no job. Counts its own destruction.
    class EmptyItemProvider : public Qarn::Zel::ItemProvider
    {
    public:
        explicit EmptyItemProvider(int* destroyed = nullptr) : m_destroyed(destroyed) {}
        ~EmptyItemProvider() override;

        boost::shared_ptr<Async::Job> ReportProvidedTypes(
            Qarn::Zel::ItemTypeProcessor& processor, Async::ActionHandler& handler) const override;
        boost::shared_ptr<Async::Job> ResolveItem(const Qarn::Zel::ItemKey& key,
            const boost::shared_ptr<const Por::View::Unit>& query, Qarn::Zel::ItemConsumer& consumer,
            Async::ActionHandler& handler) const override;
        boost::shared_ptr<Async::Job> SubscribeOnItem(const Qarn::Zel::ItemKey& key,
            const boost::shared_ptr<const Por::View::Unit>& query, Qarn::Zel::ItemConsumer& consumer,
            std::auto_ptr<Qarn::Zel::ItemUpdateSubscription>& subscription,
            Async::ActionHandler& handler) const override;
        boost::shared_ptr<Async::Job> FindChild(const Qarn::Zel::ItemKey& parent, const Qarn::Zel::ItemName& name,
            const boost::shared_ptr<const Por::View::Unit>& query, Qarn::Zel::ItemConsumer& consumer,
            Async::ActionHandler& handler) const override;
        boost::shared_ptr<Async::Job> ReportChildren(const Qarn::Zel::ItemKey& parent,
            const boost::shared_ptr<const Por::View::Unit>& query, Qarn::Zel::ItemConsumer& consumer,
            Async::ActionHandler& handler) const override;
        boost::shared_ptr<Async::Job> SubscribeOnChildren(const Qarn::Zel::ItemKey& parent,
            const boost::shared_ptr<const Por::View::Unit>& query, Qarn::Zel::ItemConsumer& consumer,
            std::auto_ptr<Qarn::Zel::ItemUpdateSubscription>& subscription,
            Async::ActionHandler& handler) const override;

    private:
        int* m_destroyed;
    };
}
