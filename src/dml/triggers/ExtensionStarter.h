#pragma once

#include "common/NonCopyable.h"
#include "dml/post/PostOffice.h"
#include "dml/triggers/ChildHolder.h"
#include "dml/triggers/ExtensionConfig.h"
#include "dml/triggers/ExtensionSubscription.h"

#include <boost/shared_ptr.hpp>

// The first delivery of an extended request: the parents are asked for, each
// accepted one gets a child holder, every branch subscribes, and then the
// composed results go to the client's reader in the order the parents came.
namespace Dml
{
    class ExtensionStarter : private Common::NonCopyable
    {
    public:
        // The subscription is null for a Report.
        static boost::shared_ptr<ExtensionStarter> Create(Por::Construction::UnitFactory& factory,
            PostOffice& postOffice, const ExtensionRequest& request, const ViewSpec& parentSpecification,
            ReportReader& reader, const boost::shared_ptr<ExtensionSubscription>& subscription);

        // The parent request; only the parents that the request accepts
        // reach the reader. For a Subscribe the parent subscription goes
        // straight to the extension subscription.
        boost::shared_ptr<Async::Job> ReportParents(ReportReader& reader, Async::ActionHandler& handler);
        // The holder of a copy of the parent, kept in parent order.
        boost::shared_ptr<ChildHolder> MakeChildHolder(const Por::View::Unit& parent);

        ReportReader& GetReader() const { return m_reader; }
        const boost::shared_ptr<ExtensionSubscription>& GetSubscription() const { return m_subscription; }
        const ChildHolders& GetChildHolders() const { return m_childHolders; }

    private:
        ExtensionStarter(Por::Construction::UnitFactory& factory, PostOffice& postOffice,
            const ExtensionRequest& request, const ViewSpec& parentSpecification, ReportReader& reader,
            const boost::shared_ptr<ExtensionSubscription>& subscription);

        Por::Construction::UnitFactory& m_factory;
        PostOffice& m_postOffice;
        const ExtensionRequest m_request;
        const ViewSpec m_parentSpecification;
        ReportReader& m_reader;
        const boost::shared_ptr<ExtensionSubscription> m_subscription;
        // Written by the parents' reads, one step at a time.
        ChildHolders m_childHolders;
    };

    // Starts the extension; the job keeps the starter alive until its handle
    // goes, and runs to its completion even when that comes first.
    boost::shared_ptr<Async::Job> StartExtensionJob(
        const boost::shared_ptr<ExtensionStarter>& starter, Async::ActionHandler& handler);
}
