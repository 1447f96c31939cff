#include "dml/post/DataGateway.h"

#include "async/ActionAdaptor.h"
#include "async/Completion.h"
#include "async/HeldJob.h"
#include "common/MakeShared.h"
#include "common/MessageCatalogue.h"
#include "por/InMemoryUnitFactory.h"

namespace Dml
{
    namespace
    {
        // The tag in the low half, the site in the high half.
        const std::uint64_t kSettingViewJobTag = 0x1351DC32141FA350ULL;
    }

    DataView::~DataView() {}

    DataGateway::~DataGateway() {}

    std::auto_ptr<DataGateway> CreateDataGateway(PatternFactory& patterns, StorageProvider& provider,
        TriggerProcessor& triggers, const boost::shared_ptr<Timestamp>& timestamp)
    {
        return std::auto_ptr<DataGateway>(new DataGatewayImpl::DatasetManager(patterns, provider, triggers, timestamp));
    }

    namespace DataGatewayImpl
    {
        TriggerActivator::TriggerActivator(TriggerProcessor& processor) : m_processor(processor) {}

        boost::shared_ptr<Async::Job> TriggerActivator::Perform(Async::SyncObjectReader<Message>& messages,
            ObjectStoreTransaction& transaction, Async::ActionHandler& handler)
        {
            return m_processor.Process(messages, transaction, handler);
        }

        UpdatesPublisher::UpdatesPublisher(MessageDispatcher& dispatcher)
            : m_consumer(dispatcher), m_dispatcher(dispatcher)
        {
        }

        boost::shared_ptr<Async::Job> UpdatesPublisher::Perform(
            Async::SyncObjectReader<Message>& messages, Async::ActionHandler& handler)
        {
            messages.Read(m_consumer);
            return Async::CompleteWithSuccess(handler);
        }

        void UpdatesPublisher::KeepRoom(std::size_t messages) { m_dispatcher.KeepRoom(messages); }

        void UpdatesPublisher::ReleaseRoom(std::size_t messages) { m_dispatcher.ReleaseRoom(messages); }

        SettingViewJob::SettingViewJob(Async::Gateway& gateway, const ViewSpec& specification, DataSource& source,
            ConsumerRegistry& registry, PatternFactory& patterns, std::auto_ptr<DataView>& view)
            : m_gateway(gateway),
              m_specification(specification, Por::Construction::GetDefaultUnitFactory()),
              m_view(view)
        {
            m_staticReader = CreateStaticContentReader(source, m_specification);
            std::auto_ptr<ObjectPattern> pattern = patterns.MakePattern(specification.selection);
            m_dynamicReader = CreateDynamicContentReader(registry, pattern);
        }

        Async::EntityDescription SettingViewJob::Describe() const
        {
            return Async::MakeCatalogueDescription(
                kSettingViewJobTag, Common::Msg::DmlDataViewContentInitializationJob);
        }

        void SettingViewJob::Start(Async::ActionHandler& client)
        {
            // No owner: a view's or reader's error ends the job unchanged.
            GetControl().Initialize(client, &m_finalStep, nullptr);
            m_finalStep.Set(this, &SettingViewJob::OnFailure);
            Run(&SettingViewJob::LockView, &SettingViewJob::OnLocked);
        }

        namespace
        {
            struct SettingViewCall
            {
                SettingViewJob& job;
                boost::shared_ptr<Async::Job> (SettingViewJob::*call)(Async::ActionHandler&);

                boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler) { return (job.*call)(handler); }
            };
        }

        void SettingViewJob::Run(StepCall call, NextCall next)
        {
            SettingViewCall member = {*this, call};
            Async::ActionRefAdaptor<SettingViewCall> action(member);
            if (next)
            {
                m_nextStep.Set(this, next);
                GetControl().Start(action, &m_nextStep);
            }
            else
            {
                GetControl().Start(action, nullptr);
            }
        }

        boost::shared_ptr<Async::Job> SettingViewJob::LockView(Async::ActionHandler& handler)
        {
            return m_view->Lock(m_gateway, handler);
        }

        // Open throws what it fails with; the job control turns that into
        // the step's result.
        boost::shared_ptr<Async::Job> SettingViewJob::SetStatic(Async::ActionHandler& handler)
        {
            m_staticReader->Open();
            const boost::shared_ptr<Async::Job> job = m_view->SetStaticContent(m_staticReader, handler);
            m_staticReader.reset();
            return job;
        }

        boost::shared_ptr<Async::Job> SettingViewJob::SetDynamic(Async::ActionHandler& handler)
        {
            m_dynamicReader->Open();
            const boost::shared_ptr<Async::Job> job = m_view->SetDynamicContent(m_dynamicReader, handler);
            m_dynamicReader.reset();
            return job;
        }

        Common::Error SettingViewJob::OnLocked()
        {
            Run(&SettingViewJob::SetStatic, &SettingViewJob::OnStaticSet);
            return Common::Error();
        }

        Common::Error SettingViewJob::OnStaticSet()
        {
            Run(&SettingViewJob::SetDynamic, nullptr);
            return Common::Error();
        }

        // A view that failed half-way goes before the client hears: it may
        // still hold the commit gateway, which a caller keeping the job's
        // handle would otherwise keep from every later request.
        Common::Error SettingViewJob::OnFailure(const Common::Error& result)
        {
            m_view.reset();
            return result;
        }

        DatasetManager::DatasetManager(PatternFactory& patterns, StorageProvider& provider, TriggerProcessor& triggers,
            const boost::shared_ptr<Timestamp>& timestamp)
            : m_gateway("Dataset manager commit gateway"),
              m_triggerActivator(triggers),
              m_updatesPublisher(m_dispatcher),
              m_commitHandler(m_triggerActivator, m_updatesPublisher),
              m_storage(provider.CreateStorage(m_commitHandler)),
              m_registry(*m_storage, timestamp),
              m_patterns(patterns)
        {
        }

        DatasetManager::~DatasetManager() {}

        template <class F>
        boost::shared_ptr<Async::Job> DatasetManager::Modify(const F& call, Async::ActionHandler& handler)
        {
            Async::Gateway& gateway = m_gateway;
            return Async::HeldJob::Start<ModificationJob<F>>(
                handler,
                [&gateway](const boost::shared_ptr<ModificationJob<F>>& job, Async::ActionHandler& relay) {
                    job->Start(gateway, relay);
                    return job;
                },
                call, m_dispatcher);
        }

        boost::shared_ptr<Async::Job> DatasetManager::SetView(
            std::auto_ptr<DataView>& view, const ViewSpec& specification, Async::ActionHandler& handler)
        {
            return Async::HeldJob::Start<SettingViewJob>(
                handler,
                [](const boost::shared_ptr<SettingViewJob>& job, Async::ActionHandler& relay) {
                    job->Start(relay);
                    return job;
                },
                m_gateway, specification, *m_storage, m_dispatcher, m_patterns, view);
        }

        boost::shared_ptr<Async::Job> DatasetManager::Register(
            const Por::View::Unit& object, Async::ActionHandler& handler)
        {
            TimestampingObjectRegistry& registry = m_registry;
            const Por::View::Unit* const target = &object;
            return Modify(
                [&registry, target](Async::ActionHandler& h) { return registry.Register(*target, h); }, handler);
        }

        boost::shared_ptr<Async::Job> DatasetManager::Update(
            const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler)
        {
            TimestampingObjectRegistry& registry = m_registry;
            const Por::View::Unit* const target = &key;
            const Por::View::Unit* const change = &patch;
            return Modify(
                [&registry, target, change](Async::ActionHandler& h) { return registry.Update(*target, *change, h); },
                handler);
        }

        boost::shared_ptr<Async::Job> DatasetManager::Unregister(
            const Por::View::Unit& key, Async::ActionHandler& handler)
        {
            TimestampingObjectRegistry& registry = m_registry;
            const Por::View::Unit* const target = &key;
            return Modify(
                [&registry, target](Async::ActionHandler& h) { return registry.Unregister(*target, h); }, handler);
        }
    }
}
