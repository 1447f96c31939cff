#include "providers/folders/VirtualFoldersProviderAddOn.h"

#include "common/Guid.h"
#include "common/MessageCatalogue.h"
#include "common/MessageFormat.h"
#include "items/ItemQueryPatterns.h"
#include "items/ItemType.h"
#include "items/ReadOnlyItem.h"
#include "items/human/ResolutionTraits.h"
#include "core/ComponentLocator.h"
#include "por/UnitCopy.h"
#include "por/UnitFactoryProvider.h"
#include "providers/base/InventoryConstants.h"
#include "providers/base/NamedItemProviderAddOn.h"
#include "providers/base/RootKeyProvider.h"
#include "updates/UpdateRecords.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            const char kAddonName[] = "Pvk::VirtualFoldersProviderAddOn";

            const std::uint32_t kComponentMissingCode = 0xAC0002;
            const std::uint32_t kFoldersFailedCode = 0x1240001;

            const std::uint64_t kUnitFactoryMissingTag = 0x5F0D3E21A7C04B01ULL;
            const std::uint64_t kRootKeysMissingTag = 0x5F0D3E21A7C04B02ULL;
            const std::uint64_t kFeedFailedTag = 0x5F0D3E21A7C04B03ULL;
            const std::uint64_t kNoProviderTag = 0x5F0D3E21A7C04B04ULL;

            const Zel::ItemKey kMachinesRootKey(u"21D50E40-6A05-4e7a-91C1-944C1330C693", kMachinesRootTypeId);

            // The route types of path resolving: the machines root is hidden
            // when centralized, else the all-machines group is the route.
            const std::int32_t kHiddenRoute = -1;
            const std::int32_t kMachinesRoute = 1;

            std::auto_ptr<Por::View::Unit> RouteData(std::int32_t routeType, Por::Construction::UnitFactory& factory)
            {
                std::auto_ptr<Por::Construction::Unit> data = factory.CreateComposite();
                Human::SetHumanRouteType(*data, routeType, factory);
                return std::auto_ptr<Por::View::Unit>(data.release());
            }

            // The component's interface I, or the 0xAC0002 that names it.
            template <class I>
            I* FindComponent(ComponentManagement::HostContext* hostContext, std::uint32_t id)
            {
                ComponentManagement::Component* component = hostContext ? hostContext->GetComponent(id) : nullptr;
                return component ? Common::CastTo<I>(*component) : nullptr;
            }

            Common::Error MakeMissingError(std::uint64_t lineTag, const char* name)
            {
                return Common::Error(lineTag, kComponentMissingCode,
                    Core::ReplaceArgument(Common::GetMessageString(Common::Msg::ComponentNotFound), name).c_str());
            }

            class VirtualFoldersProviderAddOn : public NamedItemProviderAddOn
            {
            public:
                explicit VirtualFoldersProviderAddOn(bool centralized)
                    : NamedItemProviderAddOn(kAddonName, 1), m_centralized(centralized)
                {
                }

                ~VirtualFoldersProviderAddOn() override { m_engine.reset(); }

                // Every call hands out the provider of the one engine and
                // writes its start line.
                Common::Error Start(
                    ComponentManagement::HostContext* hostContext, Zel::ItemProvider*& provider) override
                {
                    if (!m_engine.get())
                    {
                        const Common::Error failure = Zel::CatchCreationFailure([&]() { BuildEngine(hostContext); });
                        if (!failure.Succeeded())
                            return failure;
                    }
                    // The engine keeps the provider alive until Stop.
                    provider = m_engine->GetItemProvider().get();
                    TraceStarted();
                    return Common::Error();
                }

                void Stop() override
                {
                    m_engine.reset();
                    Zel::ItemProviderAddOnBase::Stop();
                    TraceStopped();
                }

            protected:
                // Start never asks for one: the engine's provider is handed out.
                std::auto_ptr<Zel::ItemProvider> CreateItemProvider(ComponentManagement::HostContext*) override
                {
                    throw Common::Error(kNoProviderTag, kFoldersFailedCode);
                }

            private:
                void BuildEngine(ComponentManagement::HostContext* hostContext)
                {
                    Por::UnitFactoryProvider* factories = FindComponent<Por::UnitFactoryProvider>(
                        hostContext, ComponentManagement::kUnitFactoryProviderComponentId);
                    if (!factories)
                        throw MakeMissingError(kUnitFactoryMissingTag, "UnitFactoryProvider");
                    RootKeyProviderComponent* roots =
                        FindComponent<RootKeyProviderComponent>(hostContext, kRootKeyProviderComponentId);
                    if (!roots)
                        throw MakeMissingError(kRootKeysMissingTag, "RootKeyProviderComponent");

                    Por::Construction::UnitFactory& factory = factories->GetUnitFactory();
                    std::auto_ptr<FolderEngine> engine =
                        RestrainedItemSetProvider::CreateEngine<UpdateNotifier>(factory);
                    Common::Error fed;
                    {
                        const FolderItemList items = BuildFolderItems(roots->GetRootKey(), m_centralized, factory);
                        fed = FeedFolderItems(*engine, items, factory);
                    }
                    if (!fed.Succeeded())
                    {
                        engine.reset();
                        Common::Error failure(kFeedFailedTag, kFoldersFailedCode);
                        failure.SetSubError(fed);
                        throw failure;
                    }
                    m_engine = engine;
                }

                bool m_centralized;
                std::auto_ptr<FolderEngine> m_engine;
            };
        }

        void CreateVirtualFoldersProviderAddOn(std::auto_ptr<Core::Addon>& addon, bool centralized)
        {
            addon.reset(new VirtualFoldersProviderAddOn(centralized));
        }

        std::auto_ptr<Zel::Item> MakeFolderItem(const Zel::ItemKey& key, const Zel::ItemKey& parent,
            const Common::WString& displayedName, std::auto_ptr<Por::View::Unit> data)
        {
            return std::auto_ptr<Zel::Item>(
                new Zel::ReadOnlyItem(key, std::vector<Zel::ItemKey>{parent}, displayedName, data));
        }

        FolderItemList BuildFolderItems(
            const Zel::ItemKey& rootKey, bool centralized, Por::Construction::UnitFactory& factory)
        {
            FolderItemList items;
            const auto add = [&items](std::auto_ptr<Zel::Item> item) { items.emplace_back(item.release()); };
            add(MakeFolderItem(kMachinesRootKey, rootKey, Common::GetMessageString(Common::Msg::MachinesRootFolderName),
                centralized ? RouteData(kHiddenRoute, factory) : std::auto_ptr<Por::View::Unit>()));
            add(MakeFolderItem(GetAllMachinesGroupKey(), kMachinesRootKey,
                Common::GetMessageString(Common::Msg::AllMachinesFolderName),
                centralized ? std::auto_ptr<Por::View::Unit>() : RouteData(kMachinesRoute, factory)));
            add(MakeFolderItem(GetHostsAndClustersGroupKey(), kMachinesRootKey,
                Common::GetMessageString(Common::Msg::HostsAndClustersFolderName), std::auto_ptr<Por::View::Unit>()));
            add(MakeFolderItem(GetWorkstationsGroupKey(), kMachinesRootKey,
                Common::GetMessageString(Common::Msg::WorkstationsFolderName), std::auto_ptr<Por::View::Unit>()));
            return items;
        }

        Common::Error FeedFolderItems(
            FolderEngine& engine, const FolderItemList& items, Por::Construction::UnitFactory& factory)
        {
            // std::string orders by unsigned bytes.
            std::map<std::string, std::set<std::string>> types;
            for (const boost::shared_ptr<Zel::Item>& item : items)
            {
                std::set<std::string>& parents = types[item->Key().ItemType];
                for (const Zel::ItemKey& parent : item->Parents())
                    parents.insert(parent.ItemType);
            }
            for (const auto& entry : types)
            {
                std::auto_ptr<Por::Construction::Unit> proxiable = factory.CreateComposite();
                Zel::Query::AddProxiable(*proxiable, false, factory);
                std::auto_ptr<Por::Construction::Unit> extensions = Por::Util::CopyUnit(*proxiable, factory);
                const Zel::ItemType type(entry.first, false,
                    std::vector<std::string>(entry.second.begin(), entry.second.end()),
                    std::auto_ptr<Por::View::Unit>(extensions.release()));
                const Common::Error registered = engine.RegisterItemType(type);
                if (!registered.Succeeded())
                    return registered;
            }
            UpdateNotifier& notifier = engine.GetUpdateNotifier();
            for (const boost::shared_ptr<Zel::Item>& item : items)
            {
                // Each unit keeps its low byte.
                std::string text;
                for (const Common::WChar unit : item->Key().LocalID)
                    text.push_back(static_cast<char>(unit));
                Common::Guid id = {};
                Common::GuidFromString(id, text.c_str());
                std::auto_ptr<Zel::Item> clone = item->Clone();
                const ConsolidateItem update(id, clone, factory);
                notifier.Notify(update);
            }
            return Common::Error();
        }
    }
}
