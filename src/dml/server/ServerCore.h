#pragma once

#include "common/NonCopyable.h"
#include "dml/post/ActivityMonitor.h"
#include "dml/post/DataGateway.h"
#include "dml/post/Disposables.h"
#include "dml/post/PostOffice.h"
#include "dml/store/CoreStorage.h"
#include "dml/store/ObjectPattern.h"
#include "dml/store/ObjectRegistry.h"
#include "dml/store/Timestamp.h"
#include "dml/triggers/CentralTriggerRegistry.h"
#include "dml/triggers/Trigger.h"
#include "por/UnitFactory.h"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace Dml
{
    // A whole data-management stack over one store: clients get disposable
    // handles for writing, reading, registering post offices and triggers.
    //
    // Who lets go of what: the handles and the subscriptions read through
    // them may outlive the core; once the core has gone they answer every
    // call at once with 0xFC0017 and may be destroyed on any thread. The jobs
    // of their calls follow the rules of PostOffice.h and ObjectRegistry.h.
    // The core itself is destroyed by its owner, never from a completion
    // handler of its own stack, since it disposes every handle and waits.
    class ServerCore : private Common::NonCopyable
    {
    public:
        virtual ~ServerCore();

        virtual std::auto_ptr<ObjectRegistry> CreateObjectEditor() = 0;
        virtual std::auto_ptr<PostOffice> CreatePostOffice() = 0;
        virtual std::auto_ptr<PostOfficeRegistry> CreatePostOfficeRegistry() = 0;
        virtual std::auto_ptr<TriggerRegistry> CreateTriggerRegistry() = 0;
        // The process-wide monitor; valid at least as long as the core.
        virtual Monitoring::DmlObserverRegistry& GetActivityMonitor() = 0;
        // Disposes every handle and view listed with the core and blocks
        // until that is done. Never from a thread a dispose needs, such as a
        // completion handler of this stack.
        virtual void DisposeAll() = 0;
    };

    // The writer stack's innermost layer: passes every call to the gateway.
    class CoreObjectEditor : public ObjectRegistry
    {
    public:
        explicit CoreObjectEditor(const boost::shared_ptr<DataGateway>& gateway);

        boost::shared_ptr<Async::Job> Register(const Por::View::Unit& object, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Update(
            const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Unregister(const Por::View::Unit& key, Async::ActionHandler& handler) override;

    private:
        boost::shared_ptr<DataGateway> m_gateway;
    };

    class CoreImpl : public ServerCore
    {
    public:
        // Blocks until the highest stored stamp has been read. The pattern
        // factory and the storage provider are used while it runs; every
        // argument must outlive the core.
        CoreImpl(PatternFactory& patterns, Por::Construction::UnitFactory& factory, StorageProvider& storage);
        // Disposes every handle first; they answer 0xFC0017 from then on.
        ~CoreImpl() override;

        std::auto_ptr<ObjectRegistry> CreateObjectEditor() override;
        std::auto_ptr<PostOffice> CreatePostOffice() override;
        std::auto_ptr<PostOfficeRegistry> CreatePostOfficeRegistry() override;
        std::auto_ptr<TriggerRegistry> CreateTriggerRegistry() override;
        Monitoring::DmlObserverRegistry& GetActivityMonitor() override;
        void DisposeAll() override;

    private:
        void BuildReadStack();
        void BuildWriterStack();

        // Destroyed in reverse: the stacks go before the dispose manager
        // that their views are listed with.
        Por::Construction::UnitFactory& m_factory;
        DisposableObjectRegistry m_disposeManager;
        boost::shared_ptr<SwitchingTimestamp> m_timestamp;
        boost::shared_ptr<CentralTriggerRegistry> m_triggerRegistry;
        boost::shared_ptr<DataGateway> m_dataGateway;
        boost::shared_ptr<ObjectRegistry> m_objectRegistry;
        boost::shared_ptr<PostOffice> m_postOffice;
        boost::shared_ptr<PostOfficeRegistry> m_postOfficeRegistry;
        boost::shared_ptr<Monitoring::DmlActivityMonitor> m_activityMonitor;
    };

    // None of the three is owned; all must outlive the core.
    std::auto_ptr<ServerCore> CreateServerCore(
        PatternFactory& patterns, Por::Construction::UnitFactory& factory, StorageProvider& storage);
}
