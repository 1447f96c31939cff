#include "providers/instances/InstanceItemProvider.h"

#include "common/Error.h"
#include "items/ForwardingItemProvider.h"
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

            class InstanceItemProvider : public Zel::ForwardingItemProvider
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
                    // An item whose write failed would be missing until its
                    // instance changes, which may be never: the start fails.
                    RestrainedItemSetProvider::WatchWrites(*m_engine);
                    m_tracker = CreateInstanceTracker(adapter, accessor, factory, events, notifier);
                    Common::ThrowIfError(RestrainedItemSetProvider::AwaitWatchedWrites(*m_engine));
                }

            private:
                boost::shared_ptr<Zel::ItemProvider> Target() const override { return m_served; }

                std::auto_ptr<Engine> m_engine;
                boost::shared_ptr<SelfReferencedItemProvider> m_served;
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
