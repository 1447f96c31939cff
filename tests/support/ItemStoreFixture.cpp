/*
 * Builds a store core in memory and seeds it through the core's object editor, turning the
 * editor's asynchronous calls into calls that return the write's result. Items, types and keys are
 * first converted to units with the fixture's factory; every write then goes through Wait, which
 * supplies the completion handler. The post office comes from the same core, so its readers see
 * what was written here.
 */
#include "support/ItemStoreFixture.h"

#include "dml/store/MemoryObjectStore.h"
#include "items/ItemStore.h"
#include "items/ItemUnits.h"
#include "por/ops/UnitDiff.h"
#include "support/AsyncDoubles.h"

namespace TestSupport
{
    namespace
    {
        const std::uint64_t kWriteTimedOutTag = 0x7E57F1C5000000A1ULL;
        const std::uint32_t kWriteTimedOutCode = 0x7E570A1;
    }

    // Members are built in the order the class declares them, and each is made from earlier ones:
    // patterns, store, storage, core, then editor and post office. Reordering the declarations
    // would hand out unbuilt objects, and would also change the reverse order of destruction.
    ItemStoreFixture::ItemStoreFixture(Por::Construction::UnitFactory& factory)
        : m_factory(factory),
          m_patterns(Dml::CreateUnitMatchPatternFactory()),
          m_store(Qarn::Zel::CreateItemObjectStore(factory, *m_patterns)),
          m_storage(*m_store, factory),
          m_core(Dml::CreateServerCore(*m_patterns, factory, m_storage)),
          m_editor(m_core->CreateObjectEditor()),
          m_postOffice(m_core->CreatePostOffice()),
          m_component(nullptr)
    {
        // The context takes over the component; m_component is a bare pointer kept so that the
        // offer can be replaced later.
        m_component = &m_context.Add(
            ComponentManagement::kPostOfficeComponentId, std::unique_ptr<Host::Component>(new Host::Component));
        OfferPostOffice(*m_postOffice);
    }

    ItemStoreFixture::~ItemStoreFixture() {}

    void ItemStoreFixture::OfferPostOffice(Dml::PostOffice& office) { m_component->Offer<Dml::PostOffice>(&office); }

    Common::Error ItemStoreFixture::StoreItem(const Qarn::Zel::Item& item, const Common::WString& basePath)
    {
        const std::auto_ptr<Por::Construction::Unit> unit = Qarn::Zel::ItemToUnit(item, basePath, m_factory);
        return StoreUnit(*unit);
    }

    Common::Error ItemStoreFixture::StoreItemType(const Qarn::Zel::ItemType& type)
    {
        const std::auto_ptr<Por::Construction::Unit> unit = Qarn::Zel::ItemTypeToUnit(type, m_factory);
        return StoreUnit(*unit);
    }

    Common::Error ItemStoreFixture::StoreUnit(const Por::View::Unit& unit)
    {
        return Wait([&](Async::ActionHandler& handler) { return m_editor->Register(unit, handler); });
    }

    Common::Error ItemStoreFixture::RemoveItem(const Qarn::Zel::ItemKey& key)
    {
        const std::auto_ptr<Por::Construction::Unit> keyUnit = Qarn::Zel::SerializeItemKey(key, m_factory);
        return Wait([&](Async::ActionHandler& handler) { return m_editor->Unregister(*keyUnit, handler); });
    }

    Common::Error ItemStoreFixture::UpdateItem(const Qarn::Zel::Item& before, const Qarn::Zel::Item& after)
    {
        const std::auto_ptr<Por::Construction::Unit> keyUnit = Qarn::Zel::SerializeItemKey(before.Key(), m_factory);
        // Both forms use the same empty base path, so the path itself adds no difference to the
        // patch.
        const std::auto_ptr<Por::Construction::Unit> patch =
            Por::Util::MakePackedDiff(*Qarn::Zel::ItemToUnit(before, Common::WString(), m_factory),
                *Qarn::Zel::ItemToUnit(after, Common::WString(), m_factory), m_factory);
        return Wait([&](Async::ActionHandler& handler) { return m_editor->Update(*keyUnit, *patch, handler); });
    }

    Common::Error ItemStoreFixture::Wait(
        const std::function<boost::shared_ptr<Async::Job>(Async::ActionHandler&)>& call)
    {
        RecordingHandler handler;
        // The local job pointer holds a reference to the job while the wait below blocks.
        const boost::shared_ptr<Async::Job> job = call(handler);
        if (!handler.WaitForCompletion())
            return Common::Error(kWriteTimedOutTag, kWriteTimedOutCode, "the store did not complete the write");
        return handler.GetResult();
    }
}
