#include "updates/SelfReferencedItemProvider.h"

#include "async/LifeCycle.h"

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            typedef boost::shared_ptr<Zel::ItemProvider> TargetHandle;

            class SelfReferencedItemUpdateSubscription : public Zel::ItemUpdateSubscription
            {
            public:
                SelfReferencedItemUpdateSubscription(
                    const TargetHandle& target, std::auto_ptr<Zel::ItemUpdateSubscription> inner)
                    : m_target(target), m_inner(inner)
                {
                }

                boost::shared_ptr<Async::Job> ReadUpdates(
                    Zel::ItemUpdateConsumer& consumer, Async::ActionHandler& handler) override
                {
                    return Async::Detail::MakeLifeCycleJob(m_inner->ReadUpdates(consumer, handler), m_target);
                }

            private:
                // In this order, so the inner subscription goes before the
                // target it reads.
                const TargetHandle m_target;
                std::auto_ptr<Zel::ItemUpdateSubscription> m_inner;
            };

            class SubscriptionHandler : public Async::ActionHandler
            {
            public:
                SubscriptionHandler(std::auto_ptr<Zel::ItemUpdateSubscription>& subscription,
                    Async::ActionHandler& client, const TargetHandle& target)
                    : m_subscription(subscription), m_client(client), m_target(target)
                {
                }

                void Complete(const Common::Error& result) override
                {
                    if (result.Succeeded())
                    {
                        std::auto_ptr<Zel::ItemUpdateSubscription> inner(m_subscription.release());
                        m_subscription.reset(new SelfReferencedItemUpdateSubscription(m_target, inner));
                    }
                    m_client.Complete(result);
                }

            private:
                std::auto_ptr<Zel::ItemUpdateSubscription>& m_subscription;
                Async::ActionHandler& m_client;
                const TargetHandle m_target;
            };
        }

        SelfReferencedItemProvider::SelfReferencedItemProvider(const boost::shared_ptr<Zel::ItemProvider>& target)
            : m_target(target)
        {
        }

        boost::shared_ptr<Async::Job> SelfReferencedItemProvider::ReportProvidedTypes(
            Zel::ItemTypeProcessor& processor, Async::ActionHandler& handler) const
        {
            const TargetHandle target = m_target;
            return Async::Detail::MakeLifeCycleJob(target->ReportProvidedTypes(processor, handler), target);
        }

        boost::shared_ptr<Async::Job> SelfReferencedItemProvider::ResolveItem(const Zel::ItemKey& key,
            const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
            Async::ActionHandler& handler) const
        {
            const TargetHandle target = m_target;
            return Async::Detail::MakeLifeCycleJob(target->ResolveItem(key, query, consumer, handler), target);
        }

        boost::shared_ptr<Async::Job> SelfReferencedItemProvider::SubscribeOnItem(const Zel::ItemKey& key,
            const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
            std::auto_ptr<Zel::ItemUpdateSubscription>& subscription, Async::ActionHandler& handler) const
        {
            const TargetHandle target = m_target;
            const boost::shared_ptr<SubscriptionHandler> relay(new SubscriptionHandler(subscription, handler, target));
            return Async::Detail::MakeLifeCycleJob(
                target->SubscribeOnItem(key, query, consumer, subscription, *relay), relay);
        }

        boost::shared_ptr<Async::Job> SelfReferencedItemProvider::FindChild(const Zel::ItemKey& parent,
            const Zel::ItemName& name, const boost::shared_ptr<const Por::View::Unit>& query,
            Zel::ItemConsumer& consumer, Async::ActionHandler& handler) const
        {
            const TargetHandle target = m_target;
            return Async::Detail::MakeLifeCycleJob(target->FindChild(parent, name, query, consumer, handler), target);
        }

        boost::shared_ptr<Async::Job> SelfReferencedItemProvider::ReportChildren(const Zel::ItemKey& parent,
            const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
            Async::ActionHandler& handler) const
        {
            const TargetHandle target = m_target;
            return Async::Detail::MakeLifeCycleJob(target->ReportChildren(parent, query, consumer, handler), target);
        }

        boost::shared_ptr<Async::Job> SelfReferencedItemProvider::SubscribeOnChildren(const Zel::ItemKey& parent,
            const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
            std::auto_ptr<Zel::ItemUpdateSubscription>& subscription, Async::ActionHandler& handler) const
        {
            const TargetHandle target = m_target;
            const boost::shared_ptr<SubscriptionHandler> relay(new SubscriptionHandler(subscription, handler, target));
            return Async::Detail::MakeLifeCycleJob(
                target->SubscribeOnChildren(parent, query, consumer, subscription, *relay), relay);
        }
    }
}
