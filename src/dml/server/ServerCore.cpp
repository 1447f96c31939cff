#include "dml/server/ServerCore.h"

#include "async/ActionAdaptor.h"
#include "async/Errors.h"
#include "async/JobControl.h"
#include "async/WaitingHandler.h"
#include "common/AsyncService.h"
#include "common/Trace.h"
#include "dml/post/BarrierPostOffice.h"
#include "dml/post/CentralPostOffice.h"
#include "dml/post/ContractCheck.h"
#include "dml/post/CountingPostOffice.h"
#include "dml/post/DisposableHandles.h"
#include "dml/post/JoinLayer.h"
#include "dml/post/LastTimestamp.h"
#include "dml/post/MonitoringLayers.h"
#include "dml/post/ReentrantPostOffice.h"
#include "dml/post/ServerPostOffice.h"
#include "dml/triggers/DisposableTriggerRegistry.h"
#include "dml/triggers/ReferenceResolver.h"

namespace Dml
{
    namespace
    {
        const std::int32_t kDisposeFailureTraceLevel = 1;

        struct DisposeAllCall
        {
            DisposableObjectRegistry& manager;

            boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler)
            {
                return manager.DisposeAll(handler);
            }
        };

        Async::HostAsynchronizer* GetHostAsynchronizer()
        {
            Async::Service* const service = Common::GetAsyncService();
            return service ? service->GetAsynchronizer() : nullptr;
        }
    }

    ServerCore::~ServerCore() {}

    CoreObjectEditor::CoreObjectEditor(const boost::shared_ptr<DataGateway>& gateway) : m_gateway(gateway) {}

    boost::shared_ptr<Async::Job> CoreObjectEditor::Register(
        const Por::View::Unit& object, Async::ActionHandler& handler)
    {
        return m_gateway->Register(object, handler);
    }

    boost::shared_ptr<Async::Job> CoreObjectEditor::Update(
        const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler)
    {
        return m_gateway->Update(key, patch, handler);
    }

    boost::shared_ptr<Async::Job> CoreObjectEditor::Unregister(
        const Por::View::Unit& key, Async::ActionHandler& handler)
    {
        return m_gateway->Unregister(key, handler);
    }

    CoreImpl::CoreImpl(PatternFactory& patterns, Por::Construction::UnitFactory& factory, StorageProvider& storage)
        : m_factory(factory)
          // Until the last stored stamp is known every stamp fails.
          ,
          m_timestamp(SwitchingTimestamp::Create(InvalidTimestamp::Create())),
          m_triggerRegistry(new CentralTriggerRegistry(m_timestamp, factory, patterns))
    {
        std::auto_ptr<DataGateway> gateway = CreateDataGateway(patterns, storage, *m_triggerRegistry, m_timestamp);
        m_dataGateway.reset(gateway.release());
        m_activityMonitor = Monitoring::GetProcessActivityMonitor();
        BuildReadStack();
        BuildWriterStack();
        boost::shared_ptr<Timestamp> incremental =
            IncrementalTimestamp::Create(ReadLastTimestamp(*m_postOffice, m_factory));
        m_timestamp->Switch(incremental);
    }

    CoreImpl::~CoreImpl() { DisposeAll(); }

    void CoreImpl::BuildReadStack()
    {
        std::auto_ptr<PostOffice> server(new ServerPostOffice(m_disposeManager, *m_dataGateway, m_factory));
        std::auto_ptr<PostOffice> join(new JoinLayer(server, m_factory));
        std::auto_ptr<PostOffice> lower(new ReferenceResolver(join, m_factory));
        // Decided once: the stack does not change later.
        if (Async::HostAsynchronizer* const asynchronizer = GetHostAsynchronizer())
        {
            std::auto_ptr<PostOffice> reentrant(new ReentrantPostOffice(lower, m_factory, asynchronizer));
            lower = reentrant;
        }
        std::auto_ptr<PostOffice> counting(new Server::CountingPostOffice(lower, m_factory));
        const boost::shared_ptr<Server::CentralPostOffice> central(new Server::CentralPostOffice(counting, m_factory));
        const boost::shared_ptr<PostOffice> monitoring(new PostOfficeMonitoring(central, m_activityMonitor));
        m_postOffice.reset(new Server::BarrierPostOffice(monitoring, m_factory));
        m_postOfficeRegistry = central;
    }

    void CoreImpl::BuildWriterStack()
    {
        const boost::shared_ptr<ObjectRegistry> editor(new CoreObjectEditor(m_dataGateway));
        m_objectRegistry.reset(new ObjectRegistryMonitoring(editor, m_activityMonitor));
        if (IsContractCheckEnabled())
            m_objectRegistry = CreateContractCheckRegistry(m_objectRegistry, m_factory);
    }

    std::auto_ptr<ObjectRegistry> CoreImpl::CreateObjectEditor()
    {
        return std::auto_ptr<ObjectRegistry>(new DisposableObjectEditor(m_objectRegistry, m_disposeManager));
    }

    std::auto_ptr<PostOffice> CoreImpl::CreatePostOffice()
    {
        return std::auto_ptr<PostOffice>(new DisposableServerPostOffice(m_postOffice, m_disposeManager));
    }

    std::auto_ptr<PostOfficeRegistry> CoreImpl::CreatePostOfficeRegistry()
    {
        return std::auto_ptr<PostOfficeRegistry>(
            new DisposablePostOfficeRegistry(m_postOfficeRegistry, m_disposeManager));
    }

    std::auto_ptr<TriggerRegistry> CoreImpl::CreateTriggerRegistry()
    {
        const boost::shared_ptr<TriggerRegistry> registry(m_triggerRegistry);
        return std::auto_ptr<TriggerRegistry>(new DisposableTriggerRegistry(registry, m_disposeManager));
    }

    Monitoring::DmlObserverRegistry& CoreImpl::GetActivityMonitor() { return *m_activityMonitor; }

    void CoreImpl::DisposeAll()
    {
        DisposeAllCall call = {m_disposeManager};
        Async::ActionRefAdaptor<DisposeAllCall> action(call);
        Async::WaitingHandler waiting;
        Async::JobControl control;
        control.Perform(action, waiting, nullptr);
        const Common::Error result = waiting.Wait(0);
        if (!result.Succeeded() && !Async::ChainHolds(result, Async::kCancelledCode))
            Common::TraceError(kDisposeFailureTraceLevel, result);
    }

    std::auto_ptr<ServerCore> CreateServerCore(
        PatternFactory& patterns, Por::Construction::UnitFactory& factory, StorageProvider& storage)
    {
        return std::auto_ptr<ServerCore>(new CoreImpl(patterns, factory, storage));
    }
}
