#pragma once

#include "async/Asynchronizer.h"
#include "async/Job.h"
#include "common/NonCopyable.h"
#include "dml/post/InformationDesk.h"
#include "dml/post/PostOffice.h"
#include "dml/store/ObjectRegistry.h"
#include "dml/store/ViewSpec.h"
#include "por/UnitFactory.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>

// Reports and subscription readings turned into sequences of actions, one
// per delivered object, each working on copies of its own; and the pieces
// that let start-up code report synchronously.
namespace Dml
{
    class AsyncReportReader : private Common::NonCopyable
    {
    public:
        virtual ~AsyncReportReader();

        // An error given to the handler is the failure for that object.
        virtual boost::shared_ptr<Async::Job> Read(
            const boost::shared_ptr<const Por::View::Unit>& object, Async::ActionHandler& handler) = 0;
    };

    class AsyncSubscriptionReader : private Common::NonCopyable
    {
    public:
        virtual ~AsyncSubscriptionReader();

        virtual boost::shared_ptr<Async::Job> Appeared(
            const boost::shared_ptr<const Por::View::Unit>& object, Async::ActionHandler& handler) = 0;
        virtual boost::shared_ptr<Async::Job> Changed(const boost::shared_ptr<const Por::View::Unit>& before,
            const boost::shared_ptr<const Por::View::Unit>& after, Async::ActionHandler& handler) = 0;
        virtual boost::shared_ptr<Async::Job> Disappeared(
            const boost::shared_ptr<const Por::View::Unit>& object, Async::ActionHandler& handler) = 0;
    };

    // 0xFC0001 "Async action consumer failed to handle action." with the
    // consumer's refusal as cause.
    Common::Error MakeActionConsumerFailedError(std::uint64_t lineTag, const Common::Error& refusal);

    namespace AsyncReportImpl
    {
        // Unless the consumer has refused before: one action calling the
        // reader with a copy of the object goes to the consumer, whose
        // result is kept.
        void HandOver(Async::ActionConsumer& consumer, AsyncReportReader& reader, const Por::View::Unit& object,
            Por::Construction::UnitFactory& factory, Common::Error& consumerError);
    }

    // The report of an office as an action reader for the asynchronizer:
    // each reported object is copied and becomes one action calling the
    // reader. Once the consumer refuses an action the later objects are
    // dropped and the reading ends with MakeActionConsumerFailedError. The
    // reader and the office must outlive it.
    class AsyncReport : public Async::ActionReader, public ReportReader, public Async::ActionHandler
    {
    public:
        AsyncReport(const ViewSpec& specification, AsyncReportReader& reader, PostOffice& office,
            Por::Construction::UnitFactory& factory);
        ~AsyncReport();

        boost::shared_ptr<Async::Job> Read(Async::ActionConsumer& consumer, Async::ActionHandler& done) override;
        void Read(const Por::View::Unit& object) override;
        void Complete(const Common::Error& result) override;

    private:
        ViewSpec m_specification;
        AsyncReportReader& m_reader;
        PostOffice& m_office;
        Por::Construction::UnitFactory& m_factory;
        Async::ActionConsumer* m_consumer;
        Async::ActionHandler* m_done;
        Common::Error m_consumerError;
    };

    // Readings of a subscription, each as a sequence of actions like
    // AsyncReport's. Owns the subscription.
    class AsyncSubscription
    {
    public:
        AsyncSubscription(std::auto_ptr<Subscription>& subscription, Por::Construction::UnitFactory& factory);
        virtual ~AsyncSubscription();

        // The reader must live until the handler has been completed.
        virtual boost::shared_ptr<Async::Job> Read(AsyncSubscriptionReader& reader, Async::ActionHandler& handler);

    private:
        AsyncSubscription(const AsyncSubscription&) = delete;
        AsyncSubscription& operator=(const AsyncSubscription&) = delete;

        std::auto_ptr<Subscription> m_subscription;
        Por::Construction::UnitFactory& m_factory;
    };

    namespace AsyncSubscriptionImpl
    {
        class SubscriptionActionReader : public Async::ActionReader,
                                         public SubscriptionReader,
                                         public Async::ActionHandler
        {
        public:
            SubscriptionActionReader(
                Subscription& subscription, Por::Construction::UnitFactory& factory, AsyncSubscriptionReader& reader);
            ~SubscriptionActionReader();

            boost::shared_ptr<Async::Job> Read(Async::ActionConsumer& consumer, Async::ActionHandler& done) override;
            void Appeared(const Por::View::Unit& object) override;
            void Changed(const Por::View::Unit& before, const Por::View::Unit& after) override;
            void Disappeared(const Por::View::Unit& object) override;
            void Complete(const Common::Error& result) override;

        private:
            void Consume(std::auto_ptr<Async::Action> action);

            Subscription& m_subscription;
            Por::Construction::UnitFactory& m_factory;
            AsyncSubscriptionReader& m_reader;
            Async::ActionConsumer* m_consumer;
            Async::ActionHandler* m_done;
            Common::Error m_consumerError;
        };
    }

    // A post office over an information desk. Subscribe, and Report without a
    // desk, complete at once with a bare 0xFC0001.
    class InformationDeskAdaptor : public PostOffice
    {
    public:
        // The desk is not owned; null makes an adaptor that serves nothing.
        explicit InformationDeskAdaptor(InformationDesk* desk = nullptr);

        boost::shared_ptr<Async::Job> Subscribe(const ViewSpec& specification, ReportReader& reader,
            std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Report(
            const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler) override;

    private:
        InformationDesk* m_desk;
    };

    // What start-up code reads from and writes to; owns only its desk office.
    class DataEnvironment
    {
    public:
        DataEnvironment(PostOffice* office, ObjectRegistry* registry, Por::Construction::UnitFactory& factory);

        PostOffice* GetPostOffice() const { return m_office; }
        ObjectRegistry* GetObjectRegistry() const { return m_registry; }
        PostOffice& GetDeskOffice() { return m_deskOffice; }
        Por::Construction::UnitFactory& GetUnitFactory() const { return *m_factory; }

    private:
        DataEnvironment(const DataEnvironment&) = delete;
        DataEnvironment& operator=(const DataEnvironment&) = delete;

        PostOffice* m_office;
        ObjectRegistry* m_registry;
        InformationDeskAdaptor m_deskOffice;
        Por::Construction::UnitFactory* m_factory;
    };

    // Keeps a copy of the first object reported.
    class SingleObjectReader : public ReportReader
    {
    public:
        explicit SingleObjectReader(Por::Construction::UnitFactory& factory);

        void Read(const Por::View::Unit& object) override;
        // Empty when nothing was reported or it was taken already.
        std::auto_ptr<Por::Construction::Unit> TakeObject();

    private:
        Por::Construction::UnitFactory& m_factory;
        std::auto_ptr<Por::Construction::Unit> m_object;
    };

    // Runs the report through the environment's office and blocks until it
    // has completed; throws its error. A null office throws 0xFC0031.
    void ReportSynchronously(const DataEnvironment& environment, const ViewSpec& specification, ReportReader& reader);
}
