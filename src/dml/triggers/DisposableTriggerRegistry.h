#pragma once

#include "dml/post/DisposableHandles.h"
#include "dml/post/Disposables.h"
#include "dml/triggers/Trigger.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace Dml
{
    // The trigger-registry handle a client holds. It shares the registry it
    // forwards to until it is disposed; from then on every call fails at
    // once with 0xFC0017. Disposing it leaves the triggers registered
    // through it registered and running: a trigger must outlive the core.
    class DisposableTriggerRegistry : public TriggerRegistry, public SyncDisposable
    {
    public:
        // Lists itself with the manager.
        DisposableTriggerRegistry(const boost::shared_ptr<TriggerRegistry>& inner, DisposeManager& manager);
        ~DisposableTriggerRegistry() override;

        boost::shared_ptr<Async::Job> Register(const ViewSpec& specification, Trigger& trigger, std::uint32_t& index,
            Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Unregister(std::uint32_t index, Async::ActionHandler& handler) override;

    protected:
        void OnDispose() override;

    private:
        Detail::HandleTarget<TriggerRegistry> m_inner;
    };
}
