#include "providers/clusteraware/FailoverClusterAwareProvider.h"

#include "providers/clusteraware/VirtualMachineResolving.h"

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            // Only resolving changes; every other operation is the inner
            // provider's, job included. Never changes after construction.
            class FailoverClusterAwareProvider : public Zel::ItemProvider
            {
            public:
                FailoverClusterAwareProvider(const boost::shared_ptr<Zel::ItemProvider>& inner,
                    Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory)
                    : m_inner(inner), m_postOffice(postOffice), m_factory(factory)
                {
                }

                boost::shared_ptr<Async::Job> ReportProvidedTypes(
                    Zel::ItemTypeProcessor& processor, Async::ActionHandler& handler) const override
                {
                    return m_inner->ReportProvidedTypes(processor, handler);
                }

                boost::shared_ptr<Async::Job> ResolveItem(const Zel::ItemKey& key,
                    const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                    Async::ActionHandler& handler) const override
                {
                    return boost::shared_ptr<Async::Job>(
                        new ResolveItemJob(m_inner, m_postOffice, m_factory, key, query, consumer, handler));
                }

                boost::shared_ptr<Async::Job> SubscribeOnItem(const Zel::ItemKey& key,
                    const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                    std::auto_ptr<Zel::ItemUpdateSubscription>& subscription,
                    Async::ActionHandler& handler) const override
                {
                    return m_inner->SubscribeOnItem(key, query, consumer, subscription, handler);
                }

                boost::shared_ptr<Async::Job> FindChild(const Zel::ItemKey& parent, const Zel::ItemName& name,
                    const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                    Async::ActionHandler& handler) const override
                {
                    return m_inner->FindChild(parent, name, query, consumer, handler);
                }

                boost::shared_ptr<Async::Job> ReportChildren(const Zel::ItemKey& parent,
                    const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                    Async::ActionHandler& handler) const override
                {
                    return m_inner->ReportChildren(parent, query, consumer, handler);
                }

                boost::shared_ptr<Async::Job> SubscribeOnChildren(const Zel::ItemKey& parent,
                    const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                    std::auto_ptr<Zel::ItemUpdateSubscription>& subscription,
                    Async::ActionHandler& handler) const override
                {
                    return m_inner->SubscribeOnChildren(parent, query, consumer, subscription, handler);
                }

            private:
                // Shared with the running resolve jobs.
                boost::shared_ptr<Zel::ItemProvider> m_inner;
                Dml::PostOffice* m_postOffice;
                Por::Construction::UnitFactory* m_factory;
            };
        }

        std::auto_ptr<Zel::ItemProvider> CreateFailoverClusterAwareProvider(
            const boost::shared_ptr<Zel::ItemProvider>& inner, Dml::PostOffice* postOffice,
            Por::Construction::UnitFactory* factory)
        {
            return std::auto_ptr<Zel::ItemProvider>(new FailoverClusterAwareProvider(inner, postOffice, factory));
        }
    }
}
