#include "updates/RestrainedItemSet.h"

#include "async/ActionAdaptor.h"
#include "async/JobControl.h"
#include "async/WaitingHandler.h"
#include "core/LifeCycle.h"
#include "dml/server/ServerCore.h"
#include "dml/store/CoreStorage.h"
#include "dml/store/MemoryObjectStore.h"
#include "items/ItemStore.h"
#include "items/ItemUnits.h"
#include "providers/translating/TranslatingItemProvider.h"
#include "updates/ObjectWriter.h"

namespace Qarn
{
    namespace Pvk
    {
        namespace RestrainedItemSetProvider
        {
            namespace
            {
                template <class N>
                class EngineImpl : public EngineTemplate<N>
                {
                public:
                    explicit EngineImpl(Por::Construction::UnitFactory& factory) : m_factory(factory) {}

                    void Build()
                    {
                        m_patterns.reset(Dml::CreateUnitMatchPatternFactory().release());
                        m_store = Core::Detail::MakeLifeCycleHandle<Dml::ObjectStore>(
                            Zel::CreateItemObjectStore(m_factory, *m_patterns), m_patterns);
                        {
                            Dml::CoreStorageProvider storage(*m_store, m_factory);
                            m_core = Core::Detail::MakeLifeCycleHandle<Dml::ServerCore>(
                                Dml::CreateServerCore(*m_patterns, m_factory, storage), m_store);
                        }
                        m_registry = m_core->CreateObjectEditor();
                        m_postOffice =
                            Core::Detail::MakeLifeCycleHandle<Dml::PostOffice>(m_core->CreatePostOffice(), m_core);
                        m_writer.reset(new ObjectWriter(*m_registry, m_factory));
                        m_notifier.reset(new DmlBasedUpdateNotifier(*m_writer, m_factory));
                        m_itemProvider = Core::Detail::MakeLifeCycleHandle<Zel::ItemProvider>(
                            std::auto_ptr<TranslatingItemProvider>(
                                new TranslatingItemProvider(m_postOffice.get(), &m_factory)),
                            m_postOffice);
                    }

                    // Members go in reverse: the provider handle, the
                    // notifier, the writer once its writes are done, the
                    // registry, then the chain from the post office down.
                    ~EngineImpl() override {}

                    N& GetUpdateNotifier() override { return *m_notifier; }

                    boost::shared_ptr<Zel::ItemProvider> GetItemProvider() override { return m_itemProvider; }

                    Common::Error RegisterItemType(const Zel::ItemType& type) override
                    {
                        // Straight to the registry: not ordered after the
                        // item writes the writer has started.
                        const std::auto_ptr<Por::Construction::Unit> unit = Zel::ItemTypeToUnit(type, m_factory);
                        Dml::ObjectRegistry& registry = *m_registry;
                        const Por::View::Unit& object = *unit;
                        auto call = [&registry, &object](
                                        Async::ActionHandler& handler) { return registry.Register(object, handler); };
                        Async::ActionRefAdaptor<decltype(call)> action(call);
                        Async::WaitingHandler waiter;
                        Async::JobControl control;
                        control.Perform(action, waiter, nullptr);
                        return waiter.Wait(0U);
                    }

                    ObjectWriter& GetWriter() { return *m_writer; }

                private:
                    Por::Construction::UnitFactory& m_factory;
                    boost::shared_ptr<Dml::PatternFactory> m_patterns;
                    boost::shared_ptr<Dml::ObjectStore> m_store;
                    boost::shared_ptr<Dml::ServerCore> m_core;
                    boost::shared_ptr<Dml::PostOffice> m_postOffice;
                    std::auto_ptr<Dml::ObjectRegistry> m_registry;
                    std::auto_ptr<ObjectWriter> m_writer;
                    std::auto_ptr<DmlBasedUpdateNotifier> m_notifier;
                    boost::shared_ptr<Zel::ItemProvider> m_itemProvider;
                };
            }

            template <class N>
            std::auto_ptr<EngineTemplate<N>> CreateEngine(Por::Construction::UnitFactory& factory)
            {
                std::auto_ptr<EngineImpl<N>> engine(new EngineImpl<N>(factory));
                engine->Build();
                return std::auto_ptr<EngineTemplate<N>>(engine.release());
            }

            template <class N>
            void WatchWrites(EngineTemplate<N>& engine)
            {
                if (EngineImpl<N>* const impl = dynamic_cast<EngineImpl<N>*>(&engine))
                    impl->GetWriter().WatchWrites();
            }

            template <class N>
            Common::Error AwaitWatchedWrites(EngineTemplate<N>& engine)
            {
                EngineImpl<N>* const impl = dynamic_cast<EngineImpl<N>*>(&engine);
                return impl ? impl->GetWriter().AwaitWatchedWrites() : Common::Error();
            }

            template void WatchWrites<UpdateNotifier>(EngineTemplate<UpdateNotifier>& engine);
            template Common::Error AwaitWatchedWrites<UpdateNotifier>(EngineTemplate<UpdateNotifier>& engine);

            template std::auto_ptr<EngineTemplate<UpdateNotifier>> CreateEngine<UpdateNotifier>(
                Por::Construction::UnitFactory& factory);
            template std::auto_ptr<EngineTemplate<VersionedUpdateNotifier>> CreateEngine<VersionedUpdateNotifier>(
                Por::Construction::UnitFactory& factory);
        }
    }
}
