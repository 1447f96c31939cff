#include "Steps.h"

#include "common/Guid.h"
#include "items/ItemProviderAddOn.h"
#include "items/ItemType.h"
#include "items/ItemUnits.h"
#include "por/InMemoryUnitFactory.h"
#include "por/TypedAccess.h"
#include "por/UnitUtilities.h"
#include "providers/base/InventoryConstants.h"
#include "updates/Protection.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <set>
#include <thread>

namespace HostProgram
{
    namespace
    {
        const char kItemProviderAddOnCast[] = "PN4Qarn3Zel17ItemProviderAddOnE";
        const char kItemProviderFactoryAddOnCast[] = "PN4Qarn3Zel24ItemProviderFactoryAddOnE";
        const char kProtectionAddonCast[] = "PN4Qarn3Pvk15ProtectionAddonE";

        // The interfaces a host asks add-ons for, by pointer-type name.
        const char* const kKnownInterfaces[][2] = {
            {"Qarn::Zel::ItemProviderAddOn", kItemProviderAddOnCast},
            {"Qarn::Zel::ItemProviderFactoryAddOn", kItemProviderFactoryAddOnCast},
            {"Qarn::Pvk::ProtectionAddon", kProtectionAddonCast},
        };

        const Common::WChar kStateParameter[] = u"State";
        const Common::WChar kStoppedState[] = u"Stopped";
        const Common::WChar kRunningState[] = u"Running";

        // Collects a subscription's updates for the main thread to print.
        class UpdateCollector : public Qarn::Zel::ItemUpdateConsumer
        {
        public:
            void ItemAppeared(std::auto_ptr<Qarn::Zel::Item>& item) override { Keep("ItemAppeared", item); }
            void ItemChanged(std::auto_ptr<Qarn::Zel::Item>& item) override { Keep("ItemChanged", item); }
            void ItemDisappeared(const std::pair<Qarn::Zel::ItemKey, Qarn::Zel::ItemName>& item) override
            {
                std::lock_guard<std::mutex> lock(m_lock);
                updates.push_back({"ItemDisappeared", nullptr, item.first});
            }

            struct Update
            {
                std::string kind;
                boost::shared_ptr<const Qarn::Zel::Item> item;
                Qarn::Zel::ItemKey key;
            };
            std::vector<Update> updates;

        private:
            void Keep(const char* kind, std::auto_ptr<Qarn::Zel::Item>& item)
            {
                if (!item.get())
                    return;
                std::lock_guard<std::mutex> lock(m_lock);
                const Qarn::Zel::ItemKey key = item->Key();
                updates.push_back({kind, boost::shared_ptr<const Qarn::Zel::Item>(item.release()), key});
            }

            std::mutex m_lock;
        };

        // The "State" the item carries, as its code and the name of the code.
        std::string StateOf(const Qarn::Zel::Item& item)
        {
            const boost::shared_ptr<const Por::View::Unit> data = item.Data();
            const Por::View::Property* state =
                data ? Por::Util::FindProperty(*data, Por::PropertyName(kStateParameter)) : nullptr;
            if (!state)
                return "no \"State\"";
            const std::uint16_t code = Por::Util::GetUnitValueOr<std::uint16_t>(state->GetUnit(), 0U);
            std::string text = "\"State\" = " + std::to_string(code);
            for (const Qarn::Pvk::MachineState& row : Qarn::Pvk::MachineStateTable)
            {
                if (row.Code == code)
                    return text + " (" + Narrow(row.Name) + ")";
            }
            return text;
        }

        // The host's target selection: records each include and completes it.
        class RecordingTarget : public Qarn::Pvk::Selection
        {
        public:
            boost::shared_ptr<Async::Job> Include(const Qarn::Zel::ItemKey& key,
                const boost::shared_ptr<const Por::View::Unit>& query, Async::ActionHandler& handler) override
            {
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    includes.push_back(key);
                    withQuery.push_back(query.get() != nullptr);
                }
                handler.Complete(Common::Error());
                return boost::shared_ptr<Async::Job>();
            }
            Qarn::Pvk::SelectionSecondArguments SecondOperation(
                const Qarn::Pvk::SelectionSecondArguments& first, const Qarn::Pvk::SelectionSecondArguments&) override
            {
                return first;
            }
            Qarn::Pvk::SelectionThirdArguments ThirdOperation(const Qarn::Pvk::SelectionThirdArguments& arguments) override
            {
                return arguments;
            }

            std::vector<Qarn::Zel::ItemKey> includes;
            std::vector<bool> withQuery;

        private:
            std::mutex m_lock;
        };

        class TypeIdCollector : public Qarn::Zel::ItemTypeIDProcessor
        {
        public:
            void Process(const std::string& typeID) override { ids.push_back(typeID); }
            std::vector<std::string> ids;
        };


        // The clusters component 272 serves back.
        class CountingReader : public Dml::ReportReader
        {
        public:
            CountingReader() : count(0) {}
            void Read(const Por::View::Unit&) override { ++count; }
            std::size_t count;
        };
    }

    void Report(Core::Addon& addon, Core::AddonLoaderProvider& loaderProvider)
    {
        std::string interfaces;
        for (const auto& known : kKnownInterfaces)
        {
            if (addon.Cast(known[1]))
                interfaces += std::string(interfaces.empty() ? "" : ", ") + known[0];
        }
        std::string failure;
        try
        {
            addon.Initialize(Core::AddonParameters{&loaderProvider, kHostTraceLevel});
        }
        catch (const std::exception& e)
        {
            failure = std::string("; initialisation failed: ") + e.what();
        }
        catch (...)
        {
            failure = "; initialisation failed";
        }
        std::printf("add-on \"%s\" (number %u): %s%s\n", addon.GetName().c_str(), addon.GetAddonNumber(),
            interfaces.empty() ? "no interface the host knows" : interfaces.c_str(), failure.c_str());
    }

    // Starts the add-on through each interface it has; an item provider it
    // hands out joins the browse with the types it reports.
    bool Start(Core::Addon& addon, Host::HostContext& context, Started& started)
    {
        Common::Error failure;
        if (auto* items = static_cast<Qarn::Zel::ItemProviderAddOn*>(addon.Cast(kItemProviderAddOnCast)))
        {
            Qarn::Zel::ItemProvider* provider = nullptr;
            failure = items->Start(&context, provider);
            if (failure.IsEmpty() && provider)
            {
                TypeCollector types;
                const Common::Error reported = Call("ReportProvidedTypes",
                    [&](Async::ActionHandler& h) { return provider->ReportProvidedTypes(types, h); });
                if (!reported.IsEmpty())
                    std::printf(
                        "host: \"%s\" reported no types: %s\n", addon.GetName().c_str(), Describe(reported).c_str());
                started.providers.push_back({addon.GetName(), provider, types.types});
            }
        }
        else if (auto* factories =
                     static_cast<Qarn::Zel::ItemProviderFactoryAddOn*>(addon.Cast(kItemProviderFactoryAddOnCast)))
        {
            Qarn::Zel::ItemProviderFactory* factory = nullptr;
            failure = factories->Start(&context, factory);
            if (failure.IsEmpty() && factory && !started.factory)
                started.factory = factory;
        }
        else if (auto* protection = static_cast<Qarn::Pvk::ProtectionAddon*>(addon.Cast(kProtectionAddonCast)))
        {
            Qarn::Pvk::Protector* protector = nullptr;
            failure = protection->Start(&context, protector);
            if (failure.IsEmpty() && protector && !started.protector)
                started.protector = protector;
        }
        if (!failure.IsEmpty())
        {
            std::printf("host: starting \"%s\" failed with %s\n", addon.GetName().c_str(), Describe(failure).c_str());
            return false;
        }
        std::printf("host: started \"%s\"\n", addon.GetName().c_str());
        return true;
    }

    void Stop(Core::Addon& addon)
    {
        if (auto* items = static_cast<Qarn::Zel::ItemProviderAddOn*>(addon.Cast(kItemProviderAddOnCast)))
            items->Stop();
        else if (auto* factories =
                     static_cast<Qarn::Zel::ItemProviderFactoryAddOn*>(addon.Cast(kItemProviderFactoryAddOnCast)))
            factories->Stop();
        else if (auto* protection = static_cast<Qarn::Pvk::ProtectionAddon*>(addon.Cast(kProtectionAddonCast)))
            protection->Stop();
    }

    std::string CheckPostOffice(Host::InventoryContext& context, bool& served)
    {
        Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
        const Dml::ViewSpec everything(boost::shared_ptr<const Por::View::Unit>(factory.CreateComposite().release()),
            boost::shared_ptr<const Por::View::Unit>());
        CountingReader reader;
        const Common::Error reported = Call(
            "Report", [&](Async::ActionHandler& h) { return context.GetPostOffice().Report(everything, reader, h); });
        served = reported.IsEmpty() && reader.count == context.GetInventory().GetClusters().size();
        if (!reported.IsEmpty())
            return "report failed with " + Describe(reported);
        return std::to_string(reader.count) + " of " + std::to_string(context.GetInventory().GetClusters().size()) +
            " failover clusters stored and reported back";
    }

    bool StoreBrowsed(const std::vector<ServingProvider>& providers, const Tree& tree, Host::InventoryContext& context)
    {
        Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
        std::set<std::string> typeIds;
        std::size_t types = 0;
        bool stored = true;
        for (const ServingProvider& serving : providers)
        {
            for (const auto& type : serving.types)
            {
                if (!typeIds.insert(type->ID()).second)
                    continue;
                const Common::Error result = context.Store(*Qarn::Zel::ItemTypeToUnit(*type, factory));
                if (!result.IsEmpty())
                {
                    std::printf(
                        "host: storing type \"%s\" failed with %s\n", type->ID().c_str(), Describe(result).c_str());
                    stored = false;
                }
                ++types;
            }
        }
        for (const auto& item : tree.items)
        {
            const Common::Error result = context.Store(*Qarn::Zel::ItemToUnit(*item.first, item.second, factory));
            if (!result.IsEmpty())
            {
                std::printf("host: storing %s failed with %s\n", Narrow(item.first->Key().LocalID).c_str(),
                    Describe(result).c_str());
                stored = false;
            }
        }
        std::printf("host: stored %s and %s in the post office (component 272)\n",
            Count(types, "item type", "item types").c_str(), Count(tree.items.size(), "item", "items").c_str());
        return stored;
    }

    bool ResolveClusterOnly(const std::vector<ServingProvider>& providers, const Host::Inventory& inventory)
    {
        const std::vector<Host::InventoryResource> clusterOnly = inventory.GetClusterOnlyMachines();
        if (clusterOnly.empty())
        {
            std::printf("host: resolve the machines only a failover cluster knows: skipped, the inventory has none\n");
            return true;
        }
        const ServingProvider* machines = ProviderOf(providers, Qarn::Pvk::kMachineTypeId);
        bool resolved = true;
        for (const Host::InventoryResource& resource : clusterOnly)
        {
            // A resource without a VmID goes by its name.
            const std::string what = resource.vmId.empty()
                ? "resource " + Quoted(resource.name) + " without a VmID"
                : Narrow(resource.vmId);
            if (!machines)
            {
                std::printf("host: resolve %s: no add-on provides \"%s\"\n", what.c_str(), Qarn::Pvk::kMachineTypeId);
                continue;
            }
            const Qarn::Zel::ItemKey key(resource.vmId, Qarn::Pvk::kMachineTypeId);
            ItemCollector collector;
            const Common::Error result = Call("ResolveItem", [&](Async::ActionHandler& h) {
                return machines->provider->ResolveItem(key, boost::shared_ptr<const Por::View::Unit>(), collector, h);
            });
            if (!result.IsEmpty())
            {
                std::printf("host: resolve %s: failed with %s\n", what.c_str(), Describe(result).c_str());
                resolved = false;
            }
            else if (collector.items.empty())
            {
                std::printf("host: resolve %s: no item\n", what.c_str());
                resolved = false;
            }
            else
            {
                const auto& item = collector.items.front();
                std::printf("host: resolved %s through \"%s\": %s [%s] %s\n", what.c_str(), machines->addon.c_str(),
                    Narrow(item->DisplayedName()).c_str(), item->Key().ItemType.c_str(),
                    Narrow(item->Key().LocalID).c_str());
            }
        }
        return resolved;
    }

    bool Subscribe(const std::vector<ServingProvider>& providers, Host::InventoryContext& context,
        const Subjects& subjects)
    {
        const ServingProvider* machines = ProviderOf(providers, Qarn::Pvk::kMachineTypeId);
        if (!machines)
        {
            std::printf("host: subscribe: skipped, no add-on provides \"%s\"\n", Qarn::Pvk::kMachineTypeId);
            return true;
        }
        if (!subjects.machine || subjects.machine->Parents().empty())
        {
            std::printf("host: subscribe: skipped, the tree shows no machine of the inventory under a parent\n");
            return true;
        }
        const Qarn::Zel::ItemKey root = subjects.machine->Parents().front();
        ItemCollector current;
        std::auto_ptr<Qarn::Zel::ItemUpdateSubscription> subscription;
        const Common::Error subscribed = Call("SubscribeOnChildren", [&](Async::ActionHandler& h) {
            return machines->provider->SubscribeOnChildren(
                root, boost::shared_ptr<const Por::View::Unit>(), current, subscription, h);
        });
        if (!subscribed.IsEmpty() || !subscription.get())
        {
            std::printf("host: subscribe on the children of %s failed with %s\n", Narrow(root.LocalID).c_str(),
                Describe(subscribed).c_str());
            return false;
        }
        std::printf("host: subscribed through \"%s\" to the children of [%s] %s: %zu now\n", machines->addon.c_str(),
            root.ItemType.c_str(), Narrow(root.LocalID).c_str(), current.items.size());

        // A new value, so the item changes.
        InstanceManagement::Instance changed = *subjects.instance;
        const auto state = changed.Parameters.find(kStateParameter);
        const Common::WString value =
            state != changed.Parameters.end() && state->second == kStoppedState ? kRunningState : kStoppedState;
        changed.Parameters.erase(kStateParameter);
        changed.Parameters.emplace(kStateParameter, value);
        const std::vector<Common::Error> published = context.GetInstanceManager().ChangeInstance(changed);
        std::printf("host: instance manager (component 129): %s \"State\" = \"%s\", published to %s\n",
            Narrow(changed.FullPath).c_str(), Narrow(value).c_str(),
            Count(published.size(), "handler", "handlers").c_str());

        const Common::WString id = Fold(subjects.machine->Key().LocalID);
        const auto deadline = Clock::now() + kSettleTimeout;
        for (;;)
        {
            UpdateCollector updates;
            const Common::Error read =
                Call("ReadUpdates", [&](Async::ActionHandler& h) { return subscription->ReadUpdates(updates, h); });
            if (!read.IsEmpty())
            {
                std::printf("host: reading the updates failed with %s\n", Describe(read).c_str());
                return false;
            }
            for (const auto& update : updates.updates)
            {
                if (update.kind != "ItemChanged" || Fold(update.key.LocalID) != id)
                    continue;
                std::printf("host: ItemChanged %s [%s] %s: %s\n", Narrow(update.item->DisplayedName()).c_str(),
                    update.key.ItemType.c_str(), Narrow(update.key.LocalID).c_str(), StateOf(*update.item).c_str());
                return true;
            }
            if (Clock::now() > deadline)
            {
                std::printf("host: no ItemChanged of %s arrived\n", Narrow(subjects.machine->Key().LocalID).c_str());
                return false;
            }
            std::this_thread::sleep_for(kPollInterval);
        }
    }

    bool Protect(Qarn::Pvk::Protector* protector, const Tree& tree)
    {
        if (!protector)
        {
            std::printf("host: no add-on handed out a protector\n");
            return false;
        }
        std::printf("host: protector %s\n", Narrow(Common::GuidToWideString(protector->GetID())).c_str());
        TypeIdCollector types;
        protector->ReportProtectableTypes(types);
        for (const std::string& id : types.ids)
            std::printf("  protects \"%s\"\n", id.c_str());
        const auto machine = std::find_if(tree.items.begin(), tree.items.end(),
            [](const auto& item) { return item.first->Key().ItemType == Qarn::Pvk::kMachineTypeId; });
        if (machine == tree.items.end())
        {
            std::printf("host: include: skipped, the tree shows no machine\n");
            return true;
        }
        const Qarn::Zel::ItemKey key = machine->first->Key();
        RecordingTarget target;
        bool included = false;
        {
            std::auto_ptr<Qarn::Pvk::Selection> selection = protector->CreateSelection(&target);
            const Common::Error result = Call("Include", [&](Async::ActionHandler& h) {
                return selection->Include(key, boost::shared_ptr<const Por::View::Unit>(), h);
            });
            std::printf("host: selection included %s [%s] %s: %s\n", Narrow(machine->first->DisplayedName()).c_str(),
                key.ItemType.c_str(), Narrow(key.LocalID).c_str(),
                result.IsEmpty() ? "done" : ("failed with " + Describe(result)).c_str());
            included = result.IsEmpty();
        }
        std::printf("host: the target received %zu include%s\n", target.includes.size(),
            target.includes.size() == 1 ? "" : "s");
        for (std::size_t i = 0; i < target.includes.size(); ++i)
            std::printf("  Include [%s] %s, %s\n", target.includes[i].ItemType.c_str(),
                Narrow(target.includes[i].LocalID).c_str(), target.withQuery[i] ? "with a query" : "no query");
        return included && target.includes.size() == 1 && target.includes[0] == key;
    }

    bool ResolvePath(Qarn::Zel::ItemProviderFactory* factory, Host::HostContext& context, const Common::WString& given,
        const Subjects& subjects)
    {
        const Common::WString& path = given.empty() ? subjects.diskViewPath : given;
        if (path.empty())
        {
            std::printf("host: resolve a disk-view path: skipped, %s\n", subjects.noDiskViewPath.c_str());
            return true;
        }
        if (!factory)
        {
            std::printf("host: no add-on handed out an item provider factory\n");
            return false;
        }
        std::auto_ptr<Qarn::Zel::ItemProvider> provider;
        try
        {
            provider = factory->CreateItemProvider(boost::shared_ptr<const Por::View::Unit>(), &context);
        }
        catch (const Common::Error& e)
        {
            std::printf("host: CreateItemProvider failed with %s\n", Describe(e).c_str());
            return false;
        }
        const Qarn::Zel::ItemKey key(path, kDiskViewTypeId);
        ItemCollector collector;
        const Common::Error result = Call("ResolveItem", [&](Async::ActionHandler& h) {
            return provider->ResolveItem(key, boost::shared_ptr<const Por::View::Unit>(), collector, h);
        });
        if (!result.IsEmpty() || collector.items.empty())
        {
            std::printf("host: path \"%s\" [%s]: %s\n", Narrow(path).c_str(), kDiskViewTypeId,
                result.IsEmpty() ? "no item" : ("failed with " + Describe(result)).c_str());
            return false;
        }
        const auto& item = collector.items.front();
        std::printf("host: path \"%s\" [%s] resolved to %s [%s] %s\n", Narrow(path).c_str(), kDiskViewTypeId,
            Narrow(item->DisplayedName()).c_str(), item->Key().ItemType.c_str(), Narrow(item->Key().LocalID).c_str());
        return true;
    }
}
