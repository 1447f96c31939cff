#pragma once

#include "async/Asynchronizer.h"
#include "async/Service.h"
#include "dml/post/AsyncAdaptors.h"
#include "dml/post/PostOffice.h"
#include "dml/store/ObjectRegistry.h"
#include "por/UnitFactory.h"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace Dml
{
    // Requests with "ReentrantNotifications" true get their readers called
    // through the host's asynchronizer, one object at a time and in delivery
    // order, with copies; so a reader may call back into the layer. Others
    // pass to the inner office unchanged.
    //
    // Handles and threads: the rule of Job.h. A reentrant Report, Subscribe
    // or subscription Read keeps what the host's calls reach until its job
    // has completed; letting go of its last handle before that cancels the
    // job. Handlers are completed on the thread of the last host call or
    // inner completion.
    class ReentrantPostOffice : public PostOffice
    {
    public:
        // Takes the inner office over; the asynchronizer is the host's.
        ReentrantPostOffice(std::auto_ptr<PostOffice>& inner, Por::Construction::UnitFactory& factory,
            Async::HostAsynchronizer* asynchronizer);
        ~ReentrantPostOffice();

        // A "ReentrantNotifications" that is no bool throws 0xFA000A.
        boost::shared_ptr<Async::Job> Subscribe(const ViewSpec& specification, ReportReader& reader,
            std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Report(
            const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler) override;

    private:
        std::auto_ptr<PostOffice> m_inner;
        Por::Construction::UnitFactory& m_factory;
        Async::HostAsynchronizer* m_asynchronizer;
    };

    namespace ReentrantPostOfficeImpl
    {
        // Calls the client's reader synchronously; a Common::Error it throws
        // fails that one call.
        class ReportReaderAsynchronizer : public AsyncReportReader
        {
        public:
            explicit ReportReaderAsynchronizer(ReportReader& reader);

            boost::shared_ptr<Async::Job> Read(
                const boost::shared_ptr<const Por::View::Unit>& object, Async::ActionHandler& handler) override;

        private:
            ReportReader& m_reader;
        };

        class SubscriptionReaderAsynchronizer : public AsyncSubscriptionReader
        {
        public:
            explicit SubscriptionReaderAsynchronizer(SubscriptionReader& reader);

            boost::shared_ptr<Async::Job> Appeared(
                const boost::shared_ptr<const Por::View::Unit>& object, Async::ActionHandler& handler) override;
            boost::shared_ptr<Async::Job> Changed(const boost::shared_ptr<const Por::View::Unit>& before,
                const boost::shared_ptr<const Por::View::Unit>& after, Async::ActionHandler& handler) override;
            boost::shared_ptr<Async::Job> Disappeared(
                const boost::shared_ptr<const Por::View::Unit>& object, Async::ActionHandler& handler) override;

        private:
            SubscriptionReader& m_reader;
        };

        // Hands each call of the inner reader to the host asynchronizer.
        class InThreadReportReader : public AsyncReportReader
        {
        public:
            InThreadReportReader(
                const boost::shared_ptr<AsyncReportReader>& inner, Async::HostAsynchronizer& asynchronizer);

            boost::shared_ptr<Async::Job> Read(
                const boost::shared_ptr<const Por::View::Unit>& object, Async::ActionHandler& handler) override;

        private:
            boost::shared_ptr<AsyncReportReader> m_inner;
            Async::HostAsynchronizer& m_asynchronizer;
        };

        class InThreadSubscriptionReader : public AsyncSubscriptionReader
        {
        public:
            InThreadSubscriptionReader(
                const boost::shared_ptr<AsyncSubscriptionReader>& inner, Async::HostAsynchronizer& asynchronizer);

            boost::shared_ptr<Async::Job> Appeared(
                const boost::shared_ptr<const Por::View::Unit>& object, Async::ActionHandler& handler) override;
            boost::shared_ptr<Async::Job> Changed(const boost::shared_ptr<const Por::View::Unit>& before,
                const boost::shared_ptr<const Por::View::Unit>& after, Async::ActionHandler& handler) override;
            boost::shared_ptr<Async::Job> Disappeared(
                const boost::shared_ptr<const Por::View::Unit>& object, Async::ActionHandler& handler) override;

        private:
            boost::shared_ptr<AsyncSubscriptionReader> m_inner;
            Async::HostAsynchronizer& m_asynchronizer;
        };

        boost::shared_ptr<AsyncReportReader> MakeAsyncReportReader(
            ReportReader& reader, Async::HostAsynchronizer& asynchronizer);
        boost::shared_ptr<AsyncSubscriptionReader> MakeAsyncSubscriptionReader(
            SubscriptionReader& reader, Async::HostAsynchronizer& asynchronizer);

        // Reads the client's subscription through an AsyncSubscription and
        // the host asynchronizer; owns the subscription.
        class SubscriptionAsynchronizer : public Subscription
        {
        public:
            SubscriptionAsynchronizer(std::auto_ptr<Subscription>& inner, Por::Construction::UnitFactory& factory,
                Async::HostAsynchronizer& asynchronizer);

            boost::shared_ptr<Async::Job> Read(SubscriptionReader& reader, Async::ActionHandler& handler) override;

        private:
            AsyncSubscription m_subscription;
            Async::HostAsynchronizer& m_asynchronizer;
        };

        // The initial report of a reentrant Subscribe, as AsyncReport's;
        // at the end the inner subscription, if there is one, is wrapped
        // for the client.
        class SubscriptionActionReader : public Async::ActionReader, public ReportReader, public Async::ActionHandler
        {
        public:
            SubscriptionActionReader(const ViewSpec& specification, AsyncReportReader& reader,
                std::auto_ptr<Subscription>& subscription, PostOffice& inner, Por::Construction::UnitFactory& factory,
                Async::HostAsynchronizer& asynchronizer);

            boost::shared_ptr<Async::Job> Read(Async::ActionConsumer& consumer, Async::ActionHandler& done) override;
            void Read(const Por::View::Unit& object) override;
            void Complete(const Common::Error& result) override;

        private:
            ViewSpec m_specification;
            AsyncReportReader& m_reader;
            std::auto_ptr<Subscription>& m_subscription;
            PostOffice& m_inner;
            Por::Construction::UnitFactory& m_factory;
            Async::HostAsynchronizer& m_asynchronizer;
            Async::ActionConsumer* m_consumer;
            Async::ActionHandler* m_done;
            Common::Error m_consumerError;
        };
    }

    // Refuses every change with "Operation is not supported", for start-up
    // code that must not write.
    class InvalidObjectRegistry : public ObjectRegistry
    {
    public:
        boost::shared_ptr<Async::Job> Register(const Por::View::Unit& object, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Update(
            const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Unregister(const Por::View::Unit& key, Async::ActionHandler& handler) override;
    };
}
