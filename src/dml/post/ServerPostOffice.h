#pragma once

#include "async/Gateway.h"
#include "dml/post/DataGateway.h"
#include "dml/post/Disposable.h"
#include "dml/post/PostOffice.h"
#include "dml/post/PresentationEndpoint.h"

#include <memory>
#include <vector>

namespace Dml
{
    // Keeps a copy of every message; never asks to stop.
    class MessageBuffer : public Async::ObjectConsumer<Message>
    {
    public:
        bool Consume(const Message& message) override;
        const std::vector<Message>& GetMessages() const { return m_messages; }

    private:
        std::vector<Message> m_messages;
    };

    // Feeds the appearances to a report reader; changes and disappearances
    // are dropped.
    class WalkingObserver : public SubscriptionReader
    {
    public:
        explicit WalkingObserver(ReportReader& reader);

        void Appeared(const Por::View::Unit& object) override;
        void Changed(const Por::View::Unit& before, const Por::View::Unit& after) override;
        void Disappeared(const Por::View::Unit& object) override;

    private:
        ReportReader& m_reader;
    };

    // Reads the snapshot into memory while it holds the commit gateway, and
    // hands it to the reader only once the gateway has been let go.
    class StaticOnlyView : public DataView
    {
    public:
        StaticOnlyView(ReportReader& reader, const PresentationContext& context);

        boost::shared_ptr<Async::Job> Lock(Async::Gateway& gateway, Async::ActionHandler& handler) const override;
        boost::shared_ptr<Async::Job> SetStaticContent(
            std::auto_ptr<ContentReader>& reader, Async::ActionHandler& handler) override;
        // Leaves the change stream to the caller.
        boost::shared_ptr<Async::Job> SetDynamicContent(
            std::auto_ptr<ContentReader>& reader, Async::ActionHandler& handler) override;

    protected:
        void ReleaseGateway() { m_hold.reset(); }
        void DeliverSnapshot();
        const PresentationContext& GetContext() const { return m_context; }

    private:
        // Destroyed in reverse: the gateway hold goes first.
        const PresentationContext m_context;
        WalkingObserver m_observer;
        std::unique_ptr<Async::ObjectConsumer<Message>> m_endpoint;
        MessageBuffer m_buffer;
        std::unique_ptr<ContentReader> m_reader;
        mutable std::auto_ptr<Async::Gateway::Flag> m_hold;
    };

    // The snapshot, then a server view for the changes that follow it.
    class DynamicViewWithSnapshot : public StaticOnlyView
    {
    public:
        DynamicViewWithSnapshot(std::auto_ptr<Subscription>& subscription, DisposeManager& manager,
            ReportReader& reader, const PresentationContext& context);

        boost::shared_ptr<Async::Job> SetDynamicContent(
            std::auto_ptr<ContentReader>& reader, Async::ActionHandler& handler) override;

    private:
        std::auto_ptr<Subscription>* m_subscription;
        DisposeManager& m_disposeManager;
    };

    // The innermost post office: each request becomes a data view attached
    // through the data gateway. Owns nothing.
    class ServerPostOffice : public PostOffice
    {
    public:
        ServerPostOffice(DisposeManager& manager, DataGateway& gateway, Por::Construction::UnitFactory& factory);

        boost::shared_ptr<Async::Job> Subscribe(const ViewSpec& specification, ReportReader& reader,
            std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Report(
            const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler) override;

    private:
        DisposeManager& m_disposeManager;
        DataGateway& m_gateway;
        Por::Construction::UnitFactory& m_factory;
    };
}
