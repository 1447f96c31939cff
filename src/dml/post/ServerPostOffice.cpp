#include "dml/post/ServerPostOffice.h"

#include "async/Completion.h"
#include "dml/post/ServerView.h"

namespace Dml
{
    bool MessageBuffer::Consume(const Message& message)
    {
        m_messages.push_back(message);
        return false;
    }

    WalkingObserver::WalkingObserver(ReportReader& reader) : m_reader(reader) {}

    void WalkingObserver::Appeared(const Por::View::Unit& object) { m_reader.Read(object); }

    void WalkingObserver::Changed(const Por::View::Unit&, const Por::View::Unit&) {}

    void WalkingObserver::Disappeared(const Por::View::Unit&) {}

    StaticOnlyView::StaticOnlyView(ReportReader& reader, const PresentationContext& context)
        : m_context(context), m_observer(reader)
    {
    }

    boost::shared_ptr<Async::Job> StaticOnlyView::Lock(Async::Gateway& gateway, Async::ActionHandler& handler) const
    {
        return gateway.Capture(m_hold, handler);
    }

    boost::shared_ptr<Async::Job> StaticOnlyView::SetStaticContent(
        std::auto_ptr<ContentReader>& reader, Async::ActionHandler& handler)
    {
        m_reader.reset(reader.release());
        m_endpoint.reset(CreatePresentationEndpoint(m_context, m_observer).release());
        return m_reader->Read(m_buffer, handler);
    }

    void StaticOnlyView::DeliverSnapshot()
    {
        for (const Message& message : m_buffer.GetMessages())
        {
            if (m_endpoint->Consume(message))
                break;
        }
    }

    boost::shared_ptr<Async::Job> StaticOnlyView::SetDynamicContent(
        std::auto_ptr<ContentReader>&, Async::ActionHandler& handler)
    {
        ReleaseGateway();
        DeliverSnapshot();
        return Async::CompleteWithSuccess(handler);
    }

    DynamicViewWithSnapshot::DynamicViewWithSnapshot(std::auto_ptr<Subscription>& subscription, DisposeManager& manager,
        ReportReader& reader, const PresentationContext& context)
        : StaticOnlyView(reader, context), m_subscription(&subscription), m_disposeManager(manager)
    {
    }

    boost::shared_ptr<Async::Job> DynamicViewWithSnapshot::SetDynamicContent(
        std::auto_ptr<ContentReader>& reader, Async::ActionHandler& handler)
    {
        std::auto_ptr<ContentReader> changes(reader.release());
        m_subscription->reset(new ServerView(changes, m_disposeManager, GetContext()));
        ReleaseGateway();
        DeliverSnapshot();
        return Async::CompleteWithSuccess(handler);
    }

    ServerPostOffice::ServerPostOffice(
        DisposeManager& manager, DataGateway& gateway, Por::Construction::UnitFactory& factory)
        : m_disposeManager(manager), m_gateway(gateway), m_factory(factory)
    {
    }

    boost::shared_ptr<Async::Job> ServerPostOffice::Subscribe(const ViewSpec& specification, ReportReader& reader,
        std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler)
    {
        const PresentationContext context = MakePresentationContext(specification, m_factory);
        std::auto_ptr<DataView> view(new DynamicViewWithSnapshot(subscription, m_disposeManager, reader, context));
        return m_gateway.SetView(view, specification, handler);
    }

    boost::shared_ptr<Async::Job> ServerPostOffice::Report(
        const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler)
    {
        const PresentationContext context = MakePresentationContext(specification, m_factory);
        std::auto_ptr<DataView> view(new StaticOnlyView(reader, context));
        return m_gateway.SetView(view, specification, handler);
    }
}
