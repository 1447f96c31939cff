#pragma once

#include "dml/post/ActivityMonitor.h"
#include "dml/post/PostOffice.h"
#include "dml/store/ObjectRegistry.h"

#include <boost/shared_ptr.hpp>

namespace Dml
{
    // Tells the monitor of every Report and Subscribe, with a number of its
    // own, and of its completion with the time it took. While the monitor
    // has no observer every call goes straight through.
    class PostOfficeMonitoring : public PostOffice
    {
    public:
        PostOfficeMonitoring(const boost::shared_ptr<PostOffice>& inner,
            const boost::shared_ptr<Monitoring::DmlActivityMonitor>& monitor);

        boost::shared_ptr<Async::Job> Subscribe(const ViewSpec& specification, ReportReader& reader,
            std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Report(
            const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler) override;

    private:
        boost::shared_ptr<PostOffice> m_inner;
        boost::shared_ptr<Monitoring::DmlActivityMonitor> m_monitor;
    };

    // The same for Register, Update and Unregister.
    class ObjectRegistryMonitoring : public ObjectRegistry
    {
    public:
        ObjectRegistryMonitoring(const boost::shared_ptr<ObjectRegistry>& inner,
            const boost::shared_ptr<Monitoring::DmlActivityMonitor>& monitor);

        boost::shared_ptr<Async::Job> Register(const Por::View::Unit& object, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Update(
            const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Unregister(const Por::View::Unit& key, Async::ActionHandler& handler) override;

    private:
        boost::shared_ptr<ObjectRegistry> m_inner;
        boost::shared_ptr<Monitoring::DmlActivityMonitor> m_monitor;
    };
}
