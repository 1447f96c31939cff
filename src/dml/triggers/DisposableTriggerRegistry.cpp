#include "dml/triggers/DisposableTriggerRegistry.h"

#include "async/LifeCycle.h"
#include "common/MakeShared.h"

namespace Dml
{
    DisposableTriggerRegistry::DisposableTriggerRegistry(
        const boost::shared_ptr<TriggerRegistry>& inner, DisposeManager& manager)
        : SyncDisposable(manager), m_inner(inner)
    {
        Attach();
    }

    DisposableTriggerRegistry::~DisposableTriggerRegistry() { Detach(); }

    // A running call keeps its share of the registry.
    boost::shared_ptr<Async::Job> DisposableTriggerRegistry::Register(
        const ViewSpec& specification, Trigger& trigger, std::uint32_t& index, Async::ActionHandler& handler)
    {
        const boost::shared_ptr<TriggerRegistry> inner = m_inner.Get();
        return Async::Detail::MakeLifeCycleJob(inner->Register(specification, trigger, index, handler), inner);
    }

    boost::shared_ptr<Async::Job> DisposableTriggerRegistry::Unregister(
        std::uint32_t index, Async::ActionHandler& handler)
    {
        const boost::shared_ptr<TriggerRegistry> inner = m_inner.Get();
        return Async::Detail::MakeLifeCycleJob(inner->Unregister(index, handler), inner);
    }

    void DisposableTriggerRegistry::OnDispose() { m_inner.Replace(Common::MakeShared<NullTriggerRegistry>()); }
}
