#pragma once

#include "async/Gateway.h"
#include "async/Job.h"
#include "async/StepComposition.h"
#include "common/NonCopyable.h"
#include "dml/post/ContentReader.h"
#include "dml/post/MessageDispatcher.h"
#include "dml/store/CommitHandler.h"
#include "dml/store/CoreStorage.h"
#include "dml/store/ObjectPattern.h"
#include "dml/store/ReportSpecification.h"
#include "dml/store/Timestamp.h"
#include "dml/store/TriggerProcessor.h"
#include "dml/store/ViewSpec.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace Dml
{
    // What the data gateway attaches to the store. Its operations are called
    // once each, in this order, each after the previous one has succeeded.
    // A view may take a reader out of the pointer; one left there is
    // destroyed when the call returns.
    class DataView : private Common::NonCopyable
    {
    public:
        virtual ~DataView();

        // Takes the commit gateway before the snapshot.
        virtual boost::shared_ptr<Async::Job> Lock(Async::Gateway& gateway, Async::ActionHandler& handler) const = 0;
        // Reads the snapshot.
        virtual boost::shared_ptr<Async::Job> SetStaticContent(
            std::auto_ptr<ContentReader>& reader, Async::ActionHandler& handler) = 0;
        // Takes over the change stream and lets the gateway go.
        virtual boost::shared_ptr<Async::Job> SetDynamicContent(
            std::auto_ptr<ContentReader>& reader, Async::ActionHandler& handler) = 0;
    };

    // The one door for changes of the store and for attaching views. The
    // units are held by reference until the handler has been completed.
    //
    // Handles and threads: the rule of Async::Job (async/Job.h). Letting go
    // of the last handle before the completion cancels the job: a request
    // still waiting for the commit gateway never runs and completes with
    // 0xF90002. Handlers are completed on the thread that completes the
    // job's last step, or that lets the commit gateway go.
    class DataGateway : private Common::NonCopyable
    {
    public:
        virtual ~DataGateway();

        // Takes the view over.
        virtual boost::shared_ptr<Async::Job> SetView(
            std::auto_ptr<DataView>& view, const ViewSpec& specification, Async::ActionHandler& handler) = 0;
        virtual boost::shared_ptr<Async::Job> Register(
            const Por::View::Unit& object, Async::ActionHandler& handler) = 0;
        virtual boost::shared_ptr<Async::Job> Update(
            const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler) = 0;
        virtual boost::shared_ptr<Async::Job> Unregister(const Por::View::Unit& key, Async::ActionHandler& handler) = 0;
    };

    // Owns neither the pattern factory, the storage provider nor the trigger
    // processor, which must outlive the gateway.
    std::auto_ptr<DataGateway> CreateDataGateway(PatternFactory& patterns, StorageProvider& provider,
        TriggerProcessor& triggers, const boost::shared_ptr<Timestamp>& timestamp);

    namespace DataGatewayImpl
    {
        class TriggerActivator : public PreCommitAction
        {
        public:
            explicit TriggerActivator(TriggerProcessor& processor);

            boost::shared_ptr<Async::Job> Perform(Async::SyncObjectReader<Message>& messages,
                ObjectStoreTransaction& transaction, Async::ActionHandler& handler) override;

        private:
            TriggerProcessor& m_processor;
        };

        // Only queues the messages; delivery is driven once the commit
        // gateway has been released. The room for them is kept in the
        // dispatcher before the store commits.
        class UpdatesPublisher : public PostCommitAction
        {
        public:
            explicit UpdatesPublisher(MessageDispatcher& dispatcher);

            boost::shared_ptr<Async::Job> Perform(
                Async::SyncObjectReader<Message>& messages, Async::ActionHandler& handler) override;
            void KeepRoom(std::size_t messages) override;
            void ReleaseRoom(std::size_t messages) override;

        private:
            Async::ObjectConsumer<Message>& m_consumer;
            MessageDispatcher& m_dispatcher;
        };

        // Locks the view under the commit gateway, reads its snapshot and
        // hands it the change stream.
        class SettingViewJob : public Async::JobComposition<SettingViewJob>
        {
        public:
            SettingViewJob(Async::Gateway& gateway, const ViewSpec& specification, DataSource& source,
                ConsumerRegistry& registry, PatternFactory& patterns, std::auto_ptr<DataView>& view);

            Async::EntityDescription Describe() const override;

            // Held until it has completed (Async::HeldJob); a cancel
            // withdraws a request still waiting for the commit gateway.
            void Start(Async::ActionHandler& client);

        private:
            typedef boost::shared_ptr<Async::Job> (SettingViewJob::*StepCall)(Async::ActionHandler&);
            typedef Common::Error (SettingViewJob::*NextCall)();

            void Run(StepCall call, NextCall next);
            boost::shared_ptr<Async::Job> LockView(Async::ActionHandler& handler);
            boost::shared_ptr<Async::Job> SetStatic(Async::ActionHandler& handler);
            boost::shared_ptr<Async::Job> SetDynamic(Async::ActionHandler& handler);
            Common::Error OnLocked();
            Common::Error OnStaticSet();
            Common::Error OnFailure(const Common::Error& result);

            Async::Gateway& m_gateway;
            const ReportSpecification m_specification;
            std::auto_ptr<ContentReader> m_staticReader;
            std::auto_ptr<ContentReader> m_dynamicReader;
            std::auto_ptr<DataView> m_view;
        };

        class DatasetManager : public DataGateway
        {
        public:
            DatasetManager(PatternFactory& patterns, StorageProvider& provider, TriggerProcessor& triggers,
                const boost::shared_ptr<Timestamp>& timestamp);
            ~DatasetManager() override;

            boost::shared_ptr<Async::Job> SetView(
                std::auto_ptr<DataView>& view, const ViewSpec& specification, Async::ActionHandler& handler) override;
            boost::shared_ptr<Async::Job> Register(
                const Por::View::Unit& object, Async::ActionHandler& handler) override;
            boost::shared_ptr<Async::Job> Update(
                const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler) override;
            boost::shared_ptr<Async::Job> Unregister(
                const Por::View::Unit& key, Async::ActionHandler& handler) override;

            // One modification under the commit gateway; drives the
            // dispatcher once the gateway has been released. Held until it
            // has completed (Async::HeldJob); a cancel withdraws a request
            // still waiting for the gateway, and the modification never runs.
            template <class F>
            class ModificationJob : public Async::Detail::GatewayJob<F>
            {
            public:
                ModificationJob(const F& call, MessageDriver& driver)
                    : Async::Detail::GatewayJob<F>(call), m_driver(driver)
                {
                }

                void Start(Async::Gateway& gateway, Async::ActionHandler& client)
                {
                    Async::Detail::BaseGatewayJob::Start(gateway, &Async::Gateway::Capture, client);
                }

            protected:
                void OnReleased() override { m_driver.Drive(); }

            private:
                MessageDriver& m_driver;
            };

        private:
            template <class F>
            boost::shared_ptr<Async::Job> Modify(const F& call, Async::ActionHandler& handler);

            Async::Gateway m_gateway;
            MessageDispatcher m_dispatcher;
            TriggerActivator m_triggerActivator;
            UpdatesPublisher m_updatesPublisher;
            CompositeCommitHandler m_commitHandler;
            std::auto_ptr<Storage> m_storage;
            TimestampingObjectRegistry m_registry;
            PatternFactory& m_patterns;
        };
    }
}
