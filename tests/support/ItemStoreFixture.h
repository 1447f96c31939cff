#pragma once

#include "core/ComponentLocator.h"
#include "dml/post/PostOffice.h"
#include "dml/server/ServerCore.h"
#include "dml/store/CoreStorage.h"
#include "dml/store/ObjectStore.h"
#include "items/Item.h"
#include "items/ItemType.h"
#include "por/InMemoryUnitFactory.h"
#include "standins/HostContext.h"

#include <functional>
#include <memory>

namespace TestSupport
{
    // A server core over a memory store, seeded through its object editor;
    // a post office of the core is host component 272. The stored forms are
    // the item model's own, so whatever reads the post office sees items and
    // item types as the host stores them.
    class ItemStoreFixture
    {
    public:
        explicit ItemStoreFixture(Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory());
        ~ItemStoreFixture();
        ItemStoreFixture(const ItemStoreFixture&) = delete;
        ItemStoreFixture& operator=(const ItemStoreFixture&) = delete;

        // Each waits for its write and returns the write's result.
        Common::Error StoreItem(const Qarn::Zel::Item& item, const Common::WString& basePath = Common::WString());
        Common::Error StoreItemType(const Qarn::Zel::ItemType& type);
        // Any unit, an unconvertible one say.
        Common::Error StoreUnit(const Por::View::Unit& unit);
        Common::Error RemoveItem(const Qarn::Zel::ItemKey& key);
        // Through the editor's Update, with the packed diff from the stored
        // form of `before` to that of `after`, under the key of `before`.
        Common::Error UpdateItem(const Qarn::Zel::Item& before, const Qarn::Zel::Item& after);

        // The core's post office, whatever component 272 offers.
        Dml::PostOffice& GetPostOffice() { return *m_postOffice; }
        Dml::ServerCore& GetCore() { return *m_core; }
        Por::Construction::UnitFactory& GetFactory() { return m_factory; }

        ComponentManagement::HostContext* GetHostContext() { return &m_context; }
        ComponentManagement::ComponentLocator GetLocator() { return ComponentManagement::ComponentLocator(&m_context); }
        // Component 272 offers this office from now on, a decorator over
        // GetPostOffice say; it must live as long as it is offered.
        void OfferPostOffice(Dml::PostOffice& office);

    private:
        Common::Error Wait(const std::function<boost::shared_ptr<Async::Job>(Async::ActionHandler&)>& call);

        Por::Construction::UnitFactory& m_factory;
        std::auto_ptr<Dml::PatternFactory> m_patterns;
        std::auto_ptr<Dml::ObjectStore> m_store;
        Dml::CoreStorageProvider m_storage;
        std::auto_ptr<Dml::ServerCore> m_core;
        std::auto_ptr<Dml::ObjectRegistry> m_editor;
        std::auto_ptr<Dml::PostOffice> m_postOffice;
        Host::HostContext m_context;
        Host::Component* m_component;
    };
}
