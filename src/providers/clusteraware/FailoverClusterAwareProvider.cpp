/*
 * Wraps an item provider so that a resolve runs as a ResolveItemJob, while the base class forwards
 * the other operations to the provider that Target returns. The wrapper only hands its pointers on
 * to the jobs and keeps nothing about a running resolve.
 */
#include "providers/clusteraware/FailoverClusterAwareProvider.h"

#include "common/MakeShared.h"
#include "items/ForwardingItemProvider.h"
#include "providers/clusteraware/VirtualMachineResolving.h"

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            // Only resolving changes; every other operation is the inner
            // provider's, job included. Never changes after construction.
            class FailoverClusterAwareProvider : public Zel::ForwardingItemProvider
            {
            public:
                FailoverClusterAwareProvider(const boost::shared_ptr<Zel::ItemProvider>& inner,
                    Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory)
                    : m_inner(inner), m_postOffice(postOffice), m_factory(factory)
                {
                }

                // Each call starts a job of its own, so resolves running at the same time share
                // just the inner provider, the post office and the factory.
                boost::shared_ptr<Async::Job> ResolveItem(const Zel::ItemKey& key,
                    const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                    Async::ActionHandler& handler) const override
                {
                    return ResolveItemJob::Start(m_inner, m_postOffice, m_factory, key, query, consumer, handler);
                }

            private:
                boost::shared_ptr<Zel::ItemProvider> Target() const override { return m_inner; }

                // Shared with the running resolve jobs.
                boost::shared_ptr<Zel::ItemProvider> m_inner;
                // Borrowed, as is the factory: the wrapper does not delete them, and the jobs
                // receive the same plain pointers.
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
