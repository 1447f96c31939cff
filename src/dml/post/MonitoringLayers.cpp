#include "dml/post/MonitoringLayers.h"

#include "async/LifeCycle.h"
#include "common/MakeShared.h"

namespace Dml
{
    namespace
    {
        // Numbers the operation, tells the monitor of its start and runs it
        // with a wrapper in front of the caller's handler.
        template <class Started, class Call>
        boost::shared_ptr<Async::Job> RunMonitored(Monitoring::DmlActivityMonitor& monitor, const Started& started,
            const Call& call, Async::ActionHandler& handler)
        {
            const std::uint32_t operation = Monitoring::NextOperationNumber();
            started(operation);
            const boost::shared_ptr<Monitoring::CompletionWrapper> wrapper =
                Common::MakeShared<Monitoring::CompletionWrapper>(operation, monitor, handler);
            return Async::Detail::MakeLifeCycleJob(call(*wrapper), wrapper);
        }
    }

    PostOfficeMonitoring::PostOfficeMonitoring(
        const boost::shared_ptr<PostOffice>& inner, const boost::shared_ptr<Monitoring::DmlActivityMonitor>& monitor)
        : m_inner(inner), m_monitor(monitor)
    {
    }

    boost::shared_ptr<Async::Job> PostOfficeMonitoring::Subscribe(const ViewSpec& specification, ReportReader& reader,
        std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler)
    {
        if (m_monitor->IsEmpty())
            return m_inner->Subscribe(specification, reader, subscription, handler);
        Monitoring::DmlActivityMonitor& monitor = *m_monitor;
        return RunMonitored(
            monitor, [&](std::uint32_t operation) { monitor.SubscribeStarted(operation, specification); },
            [&](Async::ActionHandler& h) { return m_inner->Subscribe(specification, reader, subscription, h); },
            handler);
    }

    boost::shared_ptr<Async::Job> PostOfficeMonitoring::Report(
        const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler)
    {
        if (m_monitor->IsEmpty())
            return m_inner->Report(specification, reader, handler);
        Monitoring::DmlActivityMonitor& monitor = *m_monitor;
        return RunMonitored(
            monitor, [&](std::uint32_t operation) { monitor.ReportStarted(operation, specification); },
            [&](Async::ActionHandler& h) { return m_inner->Report(specification, reader, h); }, handler);
    }

    ObjectRegistryMonitoring::ObjectRegistryMonitoring(const boost::shared_ptr<ObjectRegistry>& inner,
        const boost::shared_ptr<Monitoring::DmlActivityMonitor>& monitor)
        : m_inner(inner), m_monitor(monitor)
    {
    }

    boost::shared_ptr<Async::Job> ObjectRegistryMonitoring::Register(
        const Por::View::Unit& object, Async::ActionHandler& handler)
    {
        if (m_monitor->IsEmpty())
            return m_inner->Register(object, handler);
        Monitoring::DmlActivityMonitor& monitor = *m_monitor;
        return RunMonitored(
            monitor, [&](std::uint32_t operation) { monitor.RegisterStarted(operation, object); },
            [&](Async::ActionHandler& h) { return m_inner->Register(object, h); }, handler);
    }

    boost::shared_ptr<Async::Job> ObjectRegistryMonitoring::Update(
        const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler)
    {
        if (m_monitor->IsEmpty())
            return m_inner->Update(key, patch, handler);
        Monitoring::DmlActivityMonitor& monitor = *m_monitor;
        return RunMonitored(
            monitor, [&](std::uint32_t operation) { monitor.UpdateStarted(operation, key, patch); },
            [&](Async::ActionHandler& h) { return m_inner->Update(key, patch, h); }, handler);
    }

    boost::shared_ptr<Async::Job> ObjectRegistryMonitoring::Unregister(
        const Por::View::Unit& key, Async::ActionHandler& handler)
    {
        if (m_monitor->IsEmpty())
            return m_inner->Unregister(key, handler);
        Monitoring::DmlActivityMonitor& monitor = *m_monitor;
        return RunMonitored(
            monitor, [&](std::uint32_t operation) { monitor.UnregisterStarted(operation, key); },
            [&](Async::ActionHandler& h) { return m_inner->Unregister(key, h); }, handler);
    }
}
