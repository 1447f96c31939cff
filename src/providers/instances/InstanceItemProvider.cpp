#include "providers/instances/InstanceItemProvider.h"

#include "common/Error.h"
#include "providers/instances/InstanceTracker.h"
#include "updates/RestrainedItemSet.h"
#include "updates/SelfReferencedItemProvider.h"

#include <boost/shared_ptr.hpp>

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            typedef RestrainedItemSetProvider::EngineTemplate<UpdateNotifier> Engine;

            class InstanceItemProvider : public Zel::ItemProvider
            {
            public:
                InstanceItemProvider() {}

                ~InstanceItemProvider() override
                {
                    // No event reaches the set once the engine starts going.
                    if (m_tracker)
                        m_tracker->Cancel();
                    m_tracker.reset();
                    m_served.reset();
                    m_engine.reset();
                }

                void Build(InstanceItemAdapter& adapter, InstanceManagement::InstanceAccessor& accessor,
                    EventManagement::EventSubscriber& events, Por::Construction::UnitFactory* factory)
                {
                    m_engine = RestrainedItemSetProvider::CreateEngine<UpdateNotifier>(*factory);
                    // Jobs and subscriptions handed out hold the private store
                    // through this provider, so they outlive this object safely.
                    m_served.reset(new SelfReferencedItemProvider(m_engine->GetItemProvider()));
                    const ItemTypeList types = adapter.GetProvidedItemTypes();
                    for (const boost::shared_ptr<Zel::ItemType>& type : types)
                        Common::ThrowIfError(m_engine->RegisterItemType(*type));
                    UpdateNotifier& notifier = m_engine->GetUpdateNotifier();
                    m_tracker = CreateInstanceTracker(adapter, accessor, factory, events, notifier);
                }

                boost::shared_ptr<Async::Job> ReportProvidedTypes(
                    Zel::ItemTypeProcessor& processor, Async::ActionHandler& handler) const override
                {
                    return m_served->ReportProvidedTypes(processor, handler);
                }

                boost::shared_ptr<Async::Job> ResolveItem(const Zel::ItemKey& key,
                    const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                    Async::ActionHandler& handler) const override
                {
                    return m_served->ResolveItem(key, query, consumer, handler);
                }

                boost::shared_ptr<Async::Job> SubscribeOnItem(const Zel::ItemKey& key,
                    const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                    std::auto_ptr<Zel::ItemUpdateSubscription>& subscription,
                    Async::ActionHandler& handler) const override
                {
                    return m_served->SubscribeOnItem(key, query, consumer, subscription, handler);
                }

                boost::shared_ptr<Async::Job> FindChild(const Zel::ItemKey& parent, const Zel::ItemName& name,
                    const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                    Async::ActionHandler& handler) const override
                {
                    return m_served->FindChild(parent, name, query, consumer, handler);
                }

                boost::shared_ptr<Async::Job> ReportChildren(const Zel::ItemKey& parent,
                    const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                    Async::ActionHandler& handler) const override
                {
                    return m_served->ReportChildren(parent, query, consumer, handler);
                }

                boost::shared_ptr<Async::Job> SubscribeOnChildren(const Zel::ItemKey& parent,
                    const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                    std::auto_ptr<Zel::ItemUpdateSubscription>& subscription,
                    Async::ActionHandler& handler) const override
                {
                    return m_served->SubscribeOnChildren(parent, query, consumer, subscription, handler);
                }

            private:
                std::auto_ptr<Engine> m_engine;
                std::auto_ptr<SelfReferencedItemProvider> m_served;
                boost::shared_ptr<InstanceTracker> m_tracker;
            };
        }

        std::auto_ptr<Zel::ItemProvider> CreateInstanceItemProvider(InstanceItemAdapter& adapter,
            InstanceManagement::InstanceAccessor& accessor, EventManagement::EventSubscriber& events,
            Por::Construction::UnitFactory* factory)
        {
            std::auto_ptr<InstanceItemProvider> provider(new InstanceItemProvider());
            provider->Build(adapter, accessor, events, factory);
            return std::auto_ptr<Zel::ItemProvider>(provider.release());
        }
    }
}
