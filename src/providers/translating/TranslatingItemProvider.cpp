#include "providers/translating/TranslatingItemProvider.h"

#include "async/ActionAdaptor.h"
#include "async/Completion.h"
#include "async/JobControl.h"
#include "async/StepComposition.h"
#include "common/MessageCatalogue.h"
#include "common/Trace.h"
#include "dml/store/ObjectIdentity.h"
#include "dml/store/QueryOptions.h"
#include "items/BrowsingSession.h"
#include "items/ClientCalls.h"
#include "items/Errors.h"
#include "items/ItemQueryPatterns.h"
#include "items/ItemUnits.h"
#include "items/ItemUpdates.h"
#include "items/ObjectUnitCache.h"
#include "items/UnitFormNames.h"
#include "por/TypedAccess.h"
#include "por/UnitCopy.h"
#include "por/UnitUtilities.h"

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            typedef boost::shared_ptr<const Por::View::Unit> SharedUnit;

            // Skipped units are no failure of the request.
            const std::int32_t kSkippedUnitTraceLevel = Common::kTraceWarning;

            SharedUnit Share(std::auto_ptr<Por::Construction::Unit> unit) { return SharedUnit(unit.release()); }

            // Without a session the caller's handle itself, else a composite
            // copy naming the session; the caller's unit is never touched.
            SharedUnit PrepareOptions(bool sessionAbsent, const Common::Guid& session, const SharedUnit& query,
                Por::Construction::UnitFactory& factory)
            {
                if (sessionAbsent)
                    return query;
                std::auto_ptr<Por::Construction::Unit> copy = Por::Util::CopyAsComposite(query, factory);
                Zel::WriteBrowsingSession(*copy, session, factory);
                return Share(copy);
            }

            Dml::ViewSpec WithOptions(const Dml::ViewSpec& pattern, const SharedUnit& options)
            {
                return Dml::ViewSpec(pattern.selection, options);
            }

            class JobBase
            {
            protected:
                JobBase(Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory, const SharedUnit& query)
                    : m_postOffice(postOffice), m_factory(factory), m_query(query)
                {
                }

                Dml::PostOffice* m_postOffice;
                Por::Construction::UnitFactory* m_factory;
                SharedUnit m_query;
                Dml::ViewSpec m_viewSpec;
            };

            class OneStepJob : public Async::BaseJob, protected JobBase
            {
            public:
                void Cancel() override { m_control.Cancel(); }

            protected:
                OneStepJob(
                    Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory, const SharedUnit& query)
                    : JobBase(postOffice, factory, query)
                {
                }

                Async::JobControl m_control;
            };

            // Converts every reported unit into an item for the consumer until
            // the consumer has had enough; the report itself always runs to
            // its end, and its result is the client's.
            class ReportJobBase : public OneStepJob, public Dml::ReportReader
            {
            public:
                virtual Dml::ViewSpec MakeViewSpec(const Zel::ItemKey& key) const = 0;

                void Read(const Por::View::Unit& unit) override
                {
                    if (m_stop)
                        return;
                    std::auto_ptr<Zel::Item> item;
                    try
                    {
                        item = Zel::UnitToItem(unit, *m_factory);
                    }
                    catch (const Common::Error& error)
                    {
                        Common::TraceError(kSkippedUnitTraceLevel, error);
                        return;
                    }
                    m_stop = Zel::CallClient(u"Consume", [&]() { return m_consumer.Consume(item); });
                }

                // Throws what building the view specification throws, before
                // the post office is asked.
                void Start()
                {
                    m_viewSpec = WithOptions(MakeViewSpec(m_key), m_query);
                    auto report = [this](Async::ActionHandler& handler) {
                        return m_postOffice->Report(m_viewSpec, *this, handler);
                    };
                    Async::ActionRefAdaptor<decltype(report)> action(report);
                    m_control.Perform(action, m_client, nullptr);
                }

            protected:
                ReportJobBase(Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory,
                    const SharedUnit& query, const Zel::ItemKey& key, Zel::ItemConsumer& consumer,
                    Async::ActionHandler& client)
                    : OneStepJob(postOffice, factory, query),
                      m_key(key),
                      m_consumer(consumer),
                      m_client(client),
                      m_stop(false)
                {
                }

                Zel::ItemKey m_key;

            private:
                Zel::ItemConsumer& m_consumer;
                Async::ActionHandler& m_client;
                // Read only by the reporting thread.
                bool m_stop;
            };

            class ResolveItemJob : public ReportJobBase
            {
            public:
                ResolveItemJob(Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory,
                    const SharedUnit& query, const Zel::ItemKey& key, Zel::ItemConsumer& consumer,
                    Async::ActionHandler& client)
                    : ReportJobBase(postOffice, factory, query, key, consumer, client)
                {
                }

                Dml::ViewSpec MakeViewSpec(const Zel::ItemKey& key) const override
                {
                    return Zel::Query::Patterns::MakeItemPattern(key, *m_factory);
                }
            };

            class FindChildJob : public ReportJobBase
            {
            public:
                FindChildJob(Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory,
                    const SharedUnit& query, const Zel::ItemKey& parent, const Zel::ItemName& name,
                    Zel::ItemConsumer& consumer, Async::ActionHandler& client)
                    : ReportJobBase(postOffice, factory, query, parent, consumer, client), m_name(name)
                {
                }

                Dml::ViewSpec MakeViewSpec(const Zel::ItemKey& parent) const override
                {
                    return Zel::Query::Patterns::MakeChildPattern(parent, m_name, *m_factory);
                }

            private:
                Zel::ItemName m_name;
            };

            class ReportChildrenJob : public ReportJobBase
            {
            public:
                ReportChildrenJob(Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory,
                    const SharedUnit& query, const Zel::ItemKey& parent, Zel::ItemConsumer& consumer,
                    Async::ActionHandler& client)
                    : ReportJobBase(postOffice, factory, query, parent, consumer, client)
                {
                }

                Dml::ViewSpec MakeViewSpec(const Zel::ItemKey& parent) const override
                {
                    return Zel::Query::Patterns::MakeChildrenPattern(parent, *m_factory);
                }
            };

            // Every stored item type goes to the processor, whatever it answers.
            class ReportProvidedTypesJob : public Async::JobComposition<ReportProvidedTypesJob>,
                                           public Dml::ReportReader
            {
            public:
                ReportProvidedTypesJob(Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory,
                    bool sessionAbsent, const Common::Guid& session, Zel::ItemTypeProcessor& processor)
                    : m_postOffice(postOffice),
                      m_factory(factory),
                      m_sessionAbsent(sessionAbsent),
                      m_session(session),
                      m_processor(processor)
                {
                }

                void Read(const Por::View::Unit& unit) override
                {
                    boost::shared_ptr<const Zel::ItemType> type;
                    try
                    {
                        type.reset(Zel::UnitToItemType(unit, *m_factory).release());
                    }
                    catch (const Common::Error& error)
                    {
                        Common::TraceError(kSkippedUnitTraceLevel, error);
                        return;
                    }
                    Zel::CallClient(u"Process", [&]() { return m_processor.Process(type); });
                }

                // The view spec is built before the step starts; what
                // building it throws leaves the call.
                void Start(Async::ActionHandler& client)
                {
                    m_viewSpec = WithOptions(Zel::Query::Patterns::MakeItemTypePattern(*m_factory),
                        PrepareOptions(m_sessionAbsent, m_session, SharedUnit(), *m_factory));
                    GetControl().Initialize(client, nullptr, nullptr);
                    auto report = [this](Async::ActionHandler& handler) {
                        return m_postOffice->Report(m_viewSpec, *this, handler);
                    };
                    Async::ActionRefAdaptor<decltype(report)> action(report);
                    GetControl().Start(action, nullptr);
                }

            private:
                Dml::PostOffice* m_postOffice;
                Por::Construction::UnitFactory* m_factory;
                bool m_sessionAbsent;
                Common::Guid m_session;
                Zel::ItemTypeProcessor& m_processor;
                Dml::ViewSpec m_viewSpec;
            };

            // Reads the post office's notifications into whole items through
            // the subscription's cache; points to everything, owns nothing.
            class ReadUpdatesJob : public Async::BaseJob, public Dml::SubscriptionReader
            {
            public:
                ReadUpdatesJob(Dml::Subscription* subscription, Por::Construction::UnitFactory* factory,
                    Zel::ItemUpdateConsumer& consumer, Zel::ObjectUnitCache* cache, Async::ActionHandler& client)
                    : m_subscription(subscription),
                      m_factory(factory),
                      m_consumer(consumer),
                      m_cache(cache),
                      m_client(client)
                {
                }

                void Cancel() override { m_control.Cancel(); }

                // Running out of memory before the consumer has the update
                // loses it: std::bad_alloc goes on to fail the subscription.
                void Appeared(const Por::View::Unit& object) override
                {
                    std::auto_ptr<Zel::Item> item;
                    try
                    {
                        m_cache->Store(Share(Por::Util::CopyUnit(object, *m_factory)));
                        item = Zel::UnitToItem(object, *m_factory);
                    }
                    catch (const Common::Error& error)
                    {
                        Common::TraceError(kSkippedUnitTraceLevel, error);
                        return;
                    }
                    Zel::CallClient(u"ItemAppeared", [&]() {
                        m_consumer.ItemAppeared(item);
                        return false;
                    });
                }

                // The cache is keyed as the store keys its objects: by the
                // digest of the key object, which holds no "DmlTimeStamp".
                void Changed(const Por::View::Unit& keyObject, const Por::View::Unit& diff) override
                {
                    std::auto_ptr<Zel::Item> item;
                    try
                    {
                        const std::auto_ptr<Por::Construction::Unit> merged =
                            m_cache->ApplyUpdate(Dml::ComputeObjectID(keyObject), diff, *m_factory);
                        if (!merged.get())
                            return;
                        item = Zel::UnitToItem(*merged, *m_factory);
                    }
                    catch (const Common::Error& error)
                    {
                        Common::TraceError(kSkippedUnitTraceLevel, error);
                        return;
                    }
                    Zel::CallClient(u"ItemChanged", [&]() {
                        m_consumer.ItemChanged(item);
                        return false;
                    });
                }

                void Disappeared(const Por::View::Unit& keyObject) override
                {
                    std::pair<Zel::ItemKey, Zel::ItemName> gone;
                    try
                    {
                        const SharedUnit object = m_cache->Take(Dml::ComputeObjectID(keyObject));
                        if (!object)
                            return;
                        gone.first =
                            Zel::DeserializeItemKey(Por::Util::GetProperty(*object, Zel::Forms::kID).GetUnit());
                        gone.second = Por::Util::GetUnitValue<Common::WString>(
                            Por::Util::GetProperty(*object, Zel::Forms::kPathElement).GetUnit());
                    }
                    catch (const Common::Error& error)
                    {
                        Common::TraceError(kSkippedUnitTraceLevel, error);
                        return;
                    }
                    Zel::CallClient(u"ItemDisappeared", [&]() {
                        m_consumer.ItemDisappeared(gone);
                        return false;
                    });
                }

                void Start()
                {
                    auto read = [this](Async::ActionHandler& handler) { return m_subscription->Read(*this, handler); };
                    Async::ActionRefAdaptor<decltype(read)> action(read);
                    m_control.Perform(action, m_client, nullptr);
                }

            private:
                Async::JobControl m_control;
                Dml::Subscription* m_subscription;
                Por::Construction::UnitFactory* m_factory;
                Zel::ItemUpdateConsumer& m_consumer;
                Zel::ObjectUnitCache* m_cache;
                Async::ActionHandler& m_client;
            };

            // Owns the post office's subscription and the cache of every
            // object reported through it. Destroying it while one of its
            // reading jobs runs is the caller's fault: cancel each and wait
            // for its handler first; a second subscribe into the caller's
            // slot destroys the one held there, under the same contract.
            class Subscription : public Zel::ItemUpdateSubscription
            {
            public:
                Subscription(std::auto_ptr<Dml::Subscription>& subscription, Por::Construction::UnitFactory* factory,
                    std::auto_ptr<Zel::ObjectUnitCache>& cache)
                    : m_subscription(subscription), m_factory(factory), m_cache(cache)
                {
                }

                boost::shared_ptr<Async::Job> ReadUpdates(
                    Zel::ItemUpdateConsumer& consumer, Async::ActionHandler& handler) override
                {
                    const boost::shared_ptr<ReadUpdatesJob> job(
                        new ReadUpdatesJob(m_subscription.get(), m_factory, consumer, m_cache.get(), handler));
                    job->Start();
                    return job;
                }

            private:
                std::auto_ptr<Dml::Subscription> m_subscription;
                Por::Construction::UnitFactory* m_factory;
                std::auto_ptr<Zel::ObjectUnitCache> m_cache;
            };

            // Delivers the current objects as items, caching a copy of each,
            // then hands the caller the subscription to their changes.
            class SubscribeJobBase : public OneStepJob, public Async::ActionHandler, public Dml::ReportReader
            {
            public:
                virtual Dml::ViewSpec MakeViewSpec() const = 0;

                // Success fills the caller's slot before its handler runs; a
                // failure leaves the slot alone and keeps what the post office
                // handed over until the job goes.
                void Complete(const Common::Error& result) override
                {
                    if (result.Succeeded())
                    {
                        std::auto_ptr<Zel::ItemUpdateSubscription> made(
                            new Subscription(m_postSubscription, m_factory, m_cache));
                        m_slot.reset();
                        m_slot = made;
                    }
                    m_client.Complete(result);
                }

                // Every current item goes to the consumer, whatever it answers.
                void Read(const Por::View::Unit& unit) override
                {
                    std::auto_ptr<Zel::Item> item;
                    try
                    {
                        const SharedUnit copy = Share(Por::Util::CopyUnit(unit, *m_factory));
                        m_cache->Store(copy);
                        item = Zel::UnitToItem(*copy, *m_factory);
                    }
                    catch (const Common::Error& error)
                    {
                        Common::TraceError(kSkippedUnitTraceLevel, error);
                        return;
                    }
                    Zel::CallClient(u"Consume", [&]() { return m_consumer.Consume(item); });
                }

                void Start()
                {
                    m_viewSpec = MakeViewSpec();
                    auto subscribe = [this](Async::ActionHandler& handler) {
                        return m_postOffice->Subscribe(m_viewSpec, *this, m_postSubscription, handler);
                    };
                    Async::ActionRefAdaptor<decltype(subscribe)> action(subscribe);
                    m_control.Perform(action, *this, nullptr);
                }

            protected:
                SubscribeJobBase(Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory,
                    const SharedUnit& query, const Zel::ItemKey& key, Zel::ItemConsumer& consumer,
                    std::auto_ptr<Zel::ItemUpdateSubscription>& slot, Async::ActionHandler& client)
                    : OneStepJob(postOffice, factory, query),
                      m_key(key),
                      m_consumer(consumer),
                      m_slot(slot),
                      m_cache(new Zel::ObjectUnitCache),
                      m_client(client)
                {
                }

                Zel::ItemKey m_key;

            private:
                Zel::ItemConsumer& m_consumer;
                std::auto_ptr<Dml::Subscription> m_postSubscription;
                std::auto_ptr<Zel::ItemUpdateSubscription>& m_slot;
                std::auto_ptr<Zel::ObjectUnitCache> m_cache;
                Async::ActionHandler& m_client;
            };

            class SubscribeOnItemJob : public SubscribeJobBase
            {
            public:
                SubscribeOnItemJob(Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory,
                    const SharedUnit& query, const Zel::ItemKey& key, Zel::ItemConsumer& consumer,
                    std::auto_ptr<Zel::ItemUpdateSubscription>& slot, Async::ActionHandler& client)
                    : SubscribeJobBase(postOffice, factory, query, key, consumer, slot, client)
                {
                }

                Dml::ViewSpec MakeViewSpec() const override
                {
                    return WithOptions(Zel::Query::Patterns::MakeItemPattern(m_key, *m_factory), m_query);
                }
            };

            class SubscribeOnChildrenJob : public SubscribeJobBase
            {
            public:
                SubscribeOnChildrenJob(Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory,
                    const SharedUnit& query, const Zel::ItemKey& key, Zel::ItemConsumer& consumer,
                    std::auto_ptr<Zel::ItemUpdateSubscription>& slot, Async::ActionHandler& client)
                    : SubscribeJobBase(postOffice, factory, query, key, consumer, slot, client)
                {
                }

                Dml::ViewSpec MakeViewSpec() const override
                {
                    return WithOptions(Zel::Query::Patterns::MakeChildrenPattern(m_key, *m_factory), m_query);
                }
            };

            template <class J>
            boost::shared_ptr<Async::Job> StartReport(J* made)
            {
                const boost::shared_ptr<J> job(made);
                job->Start();
                return job;
            }
        }

        TranslatingItemProvider::TranslatingItemProvider(
            const Common::Guid& session, Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory)
            : m_sessionAbsent(false), m_session(session), m_postOffice(postOffice), m_factory(factory)
        {
        }

        TranslatingItemProvider::TranslatingItemProvider(
            Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory)
            : m_sessionAbsent(true), m_session(), m_postOffice(postOffice), m_factory(factory)
        {
        }

        TranslatingItemProvider::~TranslatingItemProvider() {}

        SharedUnit TranslatingItemProvider::PrepareQuery(const SharedUnit& query) const
        {
            return PrepareOptions(m_sessionAbsent, m_session, query, *m_factory);
        }

        boost::shared_ptr<Async::Job> TranslatingItemProvider::ReportProvidedTypes(
            Zel::ItemTypeProcessor& processor, Async::ActionHandler& handler) const
        {
            const boost::shared_ptr<ReportProvidedTypesJob> job(
                new ReportProvidedTypesJob(m_postOffice, m_factory, m_sessionAbsent, m_session, processor));
            job->Start(handler);
            return job;
        }

        boost::shared_ptr<Async::Job> TranslatingItemProvider::ResolveItem(const Zel::ItemKey& key,
            const SharedUnit& query, Zel::ItemConsumer& consumer, Async::ActionHandler& handler) const
        {
            const SharedUnit prepared = PrepareQuery(query);
            return StartReport(new ResolveItemJob(m_postOffice, m_factory, prepared, key, consumer, handler));
        }

        SharedUnit TranslatingItemProvider::PrepareSubscriptionQuery(const SharedUnit& query) const
        {
            return Dml::Query::WithoutFullObjectNotifications(PrepareQuery(query), *m_factory);
        }

        boost::shared_ptr<Async::Job> TranslatingItemProvider::SubscribeOnItem(const Zel::ItemKey& key,
            const SharedUnit& query, Zel::ItemConsumer& consumer,
            std::auto_ptr<Zel::ItemUpdateSubscription>& subscription, Async::ActionHandler& handler) const
        {
            const SharedUnit prepared = PrepareSubscriptionQuery(query);
            return StartReport(
                new SubscribeOnItemJob(m_postOffice, m_factory, prepared, key, consumer, subscription, handler));
        }

        boost::shared_ptr<Async::Job> TranslatingItemProvider::FindChild(const Zel::ItemKey& parent,
            const Zel::ItemName& name, const SharedUnit& query, Zel::ItemConsumer& consumer,
            Async::ActionHandler& handler) const
        {
            const SharedUnit prepared = PrepareQuery(query);
            return StartReport(new FindChildJob(m_postOffice, m_factory, prepared, parent, name, consumer, handler));
        }

        boost::shared_ptr<Async::Job> TranslatingItemProvider::ReportChildren(const Zel::ItemKey& parent,
            const SharedUnit& query, Zel::ItemConsumer& consumer, Async::ActionHandler& handler) const
        {
            const SharedUnit prepared = PrepareQuery(query);
            return StartReport(new ReportChildrenJob(m_postOffice, m_factory, prepared, parent, consumer, handler));
        }

        boost::shared_ptr<Async::Job> TranslatingItemProvider::SubscribeOnChildren(const Zel::ItemKey& parent,
            const SharedUnit& query, Zel::ItemConsumer& consumer,
            std::auto_ptr<Zel::ItemUpdateSubscription>& subscription, Async::ActionHandler& handler) const
        {
            const SharedUnit prepared = PrepareSubscriptionQuery(query);
            return StartReport(
                new SubscribeOnChildrenJob(m_postOffice, m_factory, prepared, parent, consumer, subscription, handler));
        }
    }
}
