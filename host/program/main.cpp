// The host stand-in: loads the module as a real host would, hands its
// add-ons a host context built from the inventory fixture, browses what the
// item-provider add-ons serve and keeps it in its post office, resolves the
// machines only a failover cluster knows, follows a machine's change,
// selects through the protector, resolves a disk-view path and checks that
// the unload left the tracked-reference library alone. Every line comes
// from the main thread, so the report reads the same on every run.
#include "standins/Registrar.h"

#include "common/AsyncService.h"
#include "common/Guid.h"
#include "common/Text.h"
#include "gc/GcControl.h"
#include "items/ItemProviderAddOn.h"
#include "items/ItemType.h"
#include "items/ItemUnits.h"
#include "por/InMemoryUnitFactory.h"
#include "providers/base/InventoryConstants.h"
#include "standins/ExecutionService.h"
#include "standins/Inventory.h"
#include "standins/LoaderProvider.h"
#include "updates/Protection.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
    typedef void (*InitializeAsyncServiceFunction)(Async::Service*);
    typedef void (*LoadAddonsFunction)(Core::AddonRegistrar*);
    typedef boost::shared_ptr<Async::Job> JobPtr;

    const char kItemProviderAddOnCast[] = "PN4Qarn3Zel17ItemProviderAddOnE";
    const char kItemProviderFactoryAddOnCast[] = "PN4Qarn3Zel24ItemProviderFactoryAddOnE";
    const char kProtectionAddonCast[] = "PN4Qarn3Pvk15ProtectionAddonE";

    // The interfaces a host asks add-ons for, by pointer-type name.
    const char* const kKnownInterfaces[][2] = {
        {"Qarn::Zel::ItemProviderAddOn", kItemProviderAddOnCast},
        {"Qarn::Zel::ItemProviderFactoryAddOn", kItemProviderFactoryAddOnCast},
        {"Qarn::Pvk::ProtectionAddon", kProtectionAddonCast},
    };

    const std::int32_t kHostTraceLevel = 2;
    const unsigned kServiceThreads = 4;
    // A provider that has not answered by then never will.
    const std::chrono::seconds kCallTimeout(30);
    // Deeper than any inventory; stops a provider whose items loop.
    const std::size_t kMaxDepth = 16;
    // The instance providers fill their stores after Start returns: the
    // tree counts as settled once every instance shows and two browses in a
    // row agree; one that has not settled by then never will.
    const std::chrono::seconds kSettleTimeout(30);
    const std::chrono::milliseconds kPollInterval(20);
    // The type whose paths the resolving add-on's providers resolve.
    const char kDiskViewTypeId[] = "vok::vm::disk_view";
    // Machine, disk number, mount point: volume C: on disk 0 of the machine
    // with a layout.
    const Common::WChar kDiskViewPath[] = u"vm1/0/C:";
    const Common::WChar kStateParameter[] = u"State";
    const Common::WChar kChangedState[] = u"Stopped";

    std::string Directory(const char* program)
    {
        const std::string path(program);
        const std::string::size_type slash = path.rfind('/');
        return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    }

    std::string Narrow(const Common::WString& text)
    {
        std::string utf8;
        Common::Utf16ToUtf8(utf8, text.c_str(), static_cast<std::uint32_t>(text.size()));
        return utf8;
    }

    std::string Hex(std::uint32_t code)
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", code);
        return text;
    }

    std::string Describe(const Common::Error& error)
    {
        const std::string message = Narrow(error.GetMessage());
        return Hex(error.GetCode()) + (message.empty() ? std::string() : " (" + message + ")");
    }

    // Completes once; a call that never completes ends the host.
    class BoundedHandler : public Async::ActionHandler
    {
    public:
        BoundedHandler() : m_done(false) {}

        void Complete(const Common::Error& result) override
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_result = result;
            m_done = true;
            m_completed.notify_all();
        }

        Common::Error Wait(const char* what)
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (!m_completed.wait_for(lock, kCallTimeout, [this] { return m_done; }))
            {
                std::fprintf(stderr, "host: %s did not complete\n", what);
                std::fflush(stdout);
                std::_Exit(1);
            }
            return m_result;
        }

    private:
        std::mutex m_lock;
        std::condition_variable m_completed;
        bool m_done;
        Common::Error m_result;
    };

    Common::Error Call(const char* what, const std::function<JobPtr(Async::ActionHandler&)>& call)
    {
        BoundedHandler handler;
        const JobPtr job = call(handler);
        return handler.Wait(what);
    }

    class ItemCollector : public Qarn::Zel::ItemConsumer
    {
    public:
        bool Consume(std::auto_ptr<Qarn::Zel::Item>& item) override
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (item.get())
                items.emplace_back(item.release());
            return false;
        }

        std::vector<boost::shared_ptr<const Qarn::Zel::Item>> items;

    private:
        std::mutex m_lock;
    };

    class TypeCollector : public Qarn::Zel::ItemTypeProcessor
    {
    public:
        bool Process(const boost::shared_ptr<const Qarn::Zel::ItemType>& type) override
        {
            std::lock_guard<std::mutex> lock(m_lock);
            types.push_back(type);
            return false;
        }

        std::vector<boost::shared_ptr<const Qarn::Zel::ItemType>> types;

    private:
        std::mutex m_lock;
    };

    // A started item provider with the types it serves.
    struct ServingProvider
    {
        std::string addon;
        Qarn::Zel::ItemProvider* provider;
        std::vector<boost::shared_ptr<const Qarn::Zel::ItemType>> types;

        // Whether one of its types hangs under items of the type.
        bool ServesChildrenOf(const std::string& typeId) const
        {
            for (const auto& type : types)
            {
                if (type->HasParentType(typeId))
                    return true;
            }
            return false;
        }

        bool Provides(const std::string& typeId) const
        {
            for (const auto& type : types)
            {
                if (type->ID() == typeId)
                    return true;
            }
            return false;
        }
    };

    void Report(Core::Addon& addon, Core::AddonLoaderProvider& loaderProvider)
    {
        std::printf("add-on \"%s\" (number %u)\n", addon.GetName().c_str(), addon.GetAddonNumber());
        std::string interfaces;
        for (const auto& known : kKnownInterfaces)
        {
            if (addon.Cast(known[1]))
                interfaces += std::string(interfaces.empty() ? "" : ", ") + known[0];
        }
        std::printf("  interfaces: %s\n", interfaces.empty() ? "none" : interfaces.c_str());
        try
        {
            addon.Initialize(Core::AddonParameters{&loaderProvider, kHostTraceLevel});
            std::printf("  initialised with trace threshold %d\n", kHostTraceLevel);
        }
        catch (const std::exception& e)
        {
            std::printf("  initialisation failed: %s\n", e.what());
        }
        catch (...)
        {
            std::printf("  initialisation failed\n");
        }
    }

    // What the started add-ons handed out.
    struct Started
    {
        std::vector<ServingProvider> providers;
        Qarn::Zel::ItemProviderFactory* factory = nullptr;
        Qarn::Pvk::Protector* protector = nullptr;
    };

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

    Common::WString Upper(Common::WString text)
    {
        Common::ToUpper(text);
        return text;
    }

    std::string ItemLine(std::size_t depth, const Common::WString& name, const Qarn::Zel::ItemKey& key)
    {
        return std::string(2 * depth, ' ') + Narrow(name) + " [" + key.ItemType + "] " + Narrow(key.LocalID);
    }

    // One browse: its lines, and every item it saw once, first sighting
    // first, with the path of path elements above it.
    struct Tree
    {
        std::vector<std::string> lines;
        std::vector<std::pair<boost::shared_ptr<const Qarn::Zel::Item>, Common::WString>> items;
        bool complete = true;

        bool Shows(const Common::WString& localId) const
        {
            return std::any_of(items.begin(), items.end(),
                [&](const auto& seen) { return Upper(seen.first->Key().LocalID) == Upper(localId); });
        }
    };

    // Depth first; a key already on the path is listed but not entered.
    void Browse(const std::vector<ServingProvider>& providers, std::vector<Qarn::Zel::ItemKey>& path,
        const Common::WString& basePath, Tree& tree)
    {
        const Qarn::Zel::ItemKey parent = path.back();
        std::vector<boost::shared_ptr<const Qarn::Zel::Item>> children;
        for (const ServingProvider& serving : providers)
        {
            if (!serving.ServesChildrenOf(parent.ItemType))
                continue;
            ItemCollector collector;
            const Common::Error reported = Call("ReportChildren", [&](Async::ActionHandler& h) {
                return serving.provider->ReportChildren(
                    parent, boost::shared_ptr<const Por::View::Unit>(), collector, h);
            });
            if (!reported.IsEmpty())
            {
                tree.lines.push_back(std::string(2 * path.size(), ' ') + "(\"" + serving.addon + "\" failed with " +
                    Describe(reported) + ")");
                tree.complete = false;
            }
            children.insert(children.end(), collector.items.begin(), collector.items.end());
        }
        // Providers report in their stores' order; the tree reads by name.
        std::stable_sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
            if (a->DisplayedName() != b->DisplayedName())
                return a->DisplayedName() < b->DisplayedName();
            return a->Key() < b->Key();
        });
        for (const auto& child : children)
        {
            const Qarn::Zel::ItemKey key = child->Key();
            tree.lines.push_back(ItemLine(path.size(), child->DisplayedName(), key));
            const bool seen = std::any_of(
                tree.items.begin(), tree.items.end(), [&key](const auto& item) { return item.first->Key() == key; });
            if (!seen)
                tree.items.emplace_back(child, basePath);
            const bool onPath =
                std::any_of(path.begin(), path.end(), [&key](const Qarn::Zel::ItemKey& k) { return k == key; });
            if (onPath || path.size() >= kMaxDepth)
                continue;
            path.push_back(key);
            Browse(providers, path, basePath.empty() ? child->PathElement() : basePath + u"/" + child->PathElement(),
                tree);
            path.pop_back();
        }
    }

    Tree BrowseFromRoot(const std::vector<ServingProvider>& providers, const Qarn::Zel::ItemKey& root)
    {
        Tree tree;
        tree.lines.push_back(ItemLine(0, u"(root)", root));
        std::vector<Qarn::Zel::ItemKey> path{root};
        Browse(providers, path, Common::WString(), tree);
        return tree;
    }

    // Browses until every instance of the inventory shows and the last two
    // browses agree; the bound ends a tree that never settles.
    Tree SettledTree(const std::vector<ServingProvider>& providers, const Host::Inventory& inventory, bool& settled)
    {
        const auto deadline = std::chrono::steady_clock::now() + kSettleTimeout;
        Tree previous = BrowseFromRoot(providers, inventory.GetRootKey());
        for (;;)
        {
            std::this_thread::sleep_for(kPollInterval);
            Tree tree = BrowseFromRoot(providers, inventory.GetRootKey());
            const bool all =
                std::all_of(inventory.GetInstances().GetRecords().begin(), inventory.GetInstances().GetRecords().end(),
                    [&](const InstanceManagement::Instance& i) { return tree.Shows(Common::GuidToWideString(i.ID)); });
            settled = all && tree.complete && tree.lines == previous.lines;
            if (settled || std::chrono::steady_clock::now() > deadline)
                return tree;
            previous = std::move(tree);
        }
    }

    // As a host keeps what it browsed: every type the providers serve, then
    // every item seen, in 272.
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
        std::printf(
            "host: stored %zu item types and %zu items in the post office (component 272)\n", types, tree.items.size());
        return stored;
    }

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

    const ServingProvider* ProviderOf(const std::vector<ServingProvider>& providers, const std::string& typeId)
    {
        const auto found = std::find_if(
            providers.begin(), providers.end(), [&](const ServingProvider& p) { return p.Provides(typeId); });
        return found == providers.end() ? nullptr : &*found;
    }

    // Subscribes to the children of the all-machines root, changes the
    // "State" of the machine with a layout through 129 and waits, bounded,
    // for its ItemChanged.
    bool Subscribe(const std::vector<ServingProvider>& providers, Host::InventoryContext& context)
    {
        const Qarn::Zel::ItemKey& root = Qarn::Pvk::GetAllMachinesGroupKey();
        const ServingProvider* machines = ProviderOf(providers, Qarn::Pvk::kMachineTypeId);
        const InstanceManagement::Instance* machine = nullptr;
        for (const InstanceManagement::Instance& instance : context.GetInventory().GetInstances().GetRecords())
        {
            if (!machine && instance.Parameters.count(u"Uri"))
                machine = &instance;
        }
        if (!machines || !machine)
        {
            std::printf(
                "host: subscribe: no provider of \"%s\" or no machine with a layout\n", Qarn::Pvk::kMachineTypeId);
            return false;
        }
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

        InstanceManagement::Instance changed = *machine;
        changed.Parameters.erase(kStateParameter);
        changed.Parameters.emplace(kStateParameter, kChangedState);
        const std::vector<Common::Error> published = context.GetInstanceManager().ChangeInstance(changed);
        std::printf("host: instance manager (component 129): %s \"State\" = \"%s\", published to %zu handlers\n",
            Narrow(changed.FullPath).c_str(), Narrow(kChangedState).c_str(), published.size());

        const Common::WString id = Upper(Common::GuidToWideString(machine->ID));
        const auto deadline = std::chrono::steady_clock::now() + kSettleTimeout;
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
                if (update.kind != "ItemChanged" || Upper(update.key.LocalID) != id)
                    continue;
                std::printf("host: ItemChanged %s [%s] %s\n", Narrow(update.item->DisplayedName()).c_str(),
                    update.key.ItemType.c_str(), Narrow(update.key.LocalID).c_str());
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline)
            {
                std::printf("host: no ItemChanged of %s arrived\n", Narrow(id).c_str());
                return false;
            }
            std::this_thread::sleep_for(kPollInterval);
        }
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

    // The protector's ID and types, and one machine included through its
    // selection over the host's recording target.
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
            std::printf("host: the tree shows no machine to include\n");
            return false;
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

    // A disk-view path resolved through a provider of the resolving factory.
    bool ResolvePath(Qarn::Zel::ItemProviderFactory* factory, Host::HostContext& context)
    {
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
        const Qarn::Zel::ItemKey key(kDiskViewPath, kDiskViewTypeId);
        ItemCollector collector;
        const Common::Error result = Call("ResolveItem", [&](Async::ActionHandler& h) {
            return provider->ResolveItem(key, boost::shared_ptr<const Por::View::Unit>(), collector, h);
        });
        if (!result.IsEmpty() || collector.items.empty())
        {
            std::printf("host: path \"%s\" [%s]: %s\n", Narrow(kDiskViewPath).c_str(), kDiskViewTypeId,
                result.IsEmpty() ? "no item" : ("failed with " + Describe(result)).c_str());
            return false;
        }
        const auto& item = collector.items.front();
        std::printf("host: path \"%s\" [%s] resolved to %s [%s] %s\n", Narrow(kDiskViewPath).c_str(), kDiskViewTypeId,
            Narrow(item->DisplayedName()).c_str(), item->Key().ItemType.c_str(), Narrow(item->Key().LocalID).c_str());
        return true;
    }

    // Each machine only a failover cluster knows, through the provider of
    // machines.
    bool Resolve(const std::vector<ServingProvider>& providers, const Host::Inventory& inventory)
    {
        bool resolved = true;
        const auto machines = std::find_if(providers.begin(), providers.end(),
            [](const ServingProvider& p) { return p.Provides(Qarn::Pvk::kMachineTypeId); });
        for (const Common::WString& id : inventory.GetClusterOnlyMachineIds())
        {
            if (machines == providers.end())
            {
                std::printf(
                    "host: resolve %s: no add-on provides \"%s\"\n", Narrow(id).c_str(), Qarn::Pvk::kMachineTypeId);
                continue;
            }
            const Qarn::Zel::ItemKey key(id, Qarn::Pvk::kMachineTypeId);
            ItemCollector collector;
            const Common::Error result = Call("ResolveItem", [&](Async::ActionHandler& h) {
                return machines->provider->ResolveItem(key, boost::shared_ptr<const Por::View::Unit>(), collector, h);
            });
            if (!result.IsEmpty())
            {
                std::printf("host: resolve %s: failed with %s\n", Narrow(id).c_str(), Describe(result).c_str());
                resolved = false;
            }
            else if (collector.items.empty())
            {
                std::printf("host: resolve %s: no item\n", Narrow(id).c_str());
                resolved = false;
            }
            else
            {
                const auto& item = collector.items.front();
                std::printf("host: resolved %s through \"%s\": %s [%s] %s\n", Narrow(id).c_str(),
                    machines->addon.c_str(), Narrow(item->DisplayedName()).c_str(), item->Key().ItemType.c_str(),
                    Narrow(item->Key().LocalID).c_str());
            }
        }
        return resolved;
    }

    // The clusters component 272 serves back.
    class CountingReader : public Dml::ReportReader
    {
    public:
        CountingReader() : count(0) {}
        void Read(const Por::View::Unit&) override { ++count; }
        std::size_t count;
    };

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

    struct Options
    {
        std::string module;
        std::string inventory;
    };

    bool ParseOptions(int argc, char** argv, Options& options)
    {
        const std::string directory = Directory(argv[0]);
        options.module = directory + "/../src/virt_qarn_addon.so";
        options.inventory = directory + "/inventory.txt";
        bool modulePathGiven = false;
        for (int i = 1; i < argc; ++i)
        {
            const std::string argument = argv[i];
            if (argument == "--inventory" && i + 1 < argc)
                options.inventory = argv[++i];
            else if (argument.compare(0, 2, "--") != 0 && !modulePathGiven)
            {
                options.module = argument;
                modulePathGiven = true;
            }
            else
            {
                std::fprintf(stderr, "usage: %s [module] [--inventory <file>]\n", argv[0]);
                return false;
            }
        }
        return true;
    }
}

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    std::auto_ptr<Host::Inventory> inventory;
    try
    {
        inventory.reset(new Host::Inventory(Host::Inventory::ReadFile(options.inventory)));
    }
    catch (const Common::Error& e)
    {
        std::fprintf(stderr, "host: %s\n", Narrow(e.GetMessage()).c_str());
        return 1;
    }
    std::printf("host: inventory %s: %zu instances, %zu disk layouts, %zu failover clusters\n",
        options.inventory.c_str(), inventory->GetInstances().GetRecords().size(), inventory->GetLayouts().size(),
        inventory->GetClusters().size());

    void* module = dlopen(options.module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
    {
        std::fprintf(stderr, "host: cannot load %s: %s\n", options.module.c_str(), dlerror());
        return 1;
    }
    auto initialize = reinterpret_cast<InitializeAsyncServiceFunction>(dlsym(module, "InitializeAsyncService"));
    auto loadAddons = reinterpret_cast<LoadAddonsFunction>(dlsym(module, "LoadAddons"));
    if (!initialize || !loadAddons)
    {
        std::fprintf(stderr, "host: %s lacks the module entry points\n", options.module.c_str());
        return 1;
    }
    std::printf("host: loaded %s\n", options.module.c_str());

    Host::LoaderProvider loaderProvider;
    int status = 0;
    {
        Host::ExecutionService service(Host::ExecutionService::Mode::ThreadPool, kServiceThreads);
        initialize(&service);
        std::printf("host: thread-pool execution service handed over (%u threads)\n", kServiceThreads);
        // The host's own copy of the framework runs on the same service,
        // with the asynchronizer the reentrant deliveries need.
        service.SetAsynchronizerEnabled(true);
        Common::SetAsyncService(&service);
        try
        {
            Host::InventoryContext context(*inventory, Por::Construction::GetDefaultUnitFactory());
            bool served = false;
            const std::string result = CheckPostOffice(context, served);
            std::printf("host: post office (component 272): server core over a memory store: %s\n", result.c_str());
            if (!served)
                status = 1;

            Host::Registrar registrar;
            try
            {
                loadAddons(&registrar);
            }
            catch (const std::exception& e)
            {
                std::fprintf(stderr, "host: LoadAddons failed: %s\n", e.what());
                status = 1;
            }
            catch (...)
            {
                std::fprintf(stderr, "host: LoadAddons failed\n");
                status = 1;
            }
            if (registrar.GetCount() == 0)
                std::printf("host: the module registered no add-on\n");
            for (std::size_t i = 0; i < registrar.GetCount(); ++i)
                Report(registrar.Get(i), loaderProvider);

            Started started;
            for (std::size_t i = 0; i < registrar.GetCount(); ++i)
            {
                if (!Start(registrar.Get(i), context.GetContext(), started))
                    status = 1;
            }
            const std::vector<ServingProvider>& providers = started.providers;

            std::printf("host: browse from the root key\n");
            bool settled = false;
            const Tree tree = SettledTree(providers, *inventory, settled);
            for (const std::string& line : tree.lines)
                std::printf("%s\n", line.c_str());
            if (!settled)
            {
                std::printf("host: the tree did not settle\n");
                status = 1;
            }
            if (!StoreBrowsed(providers, tree, context))
                status = 1;
            if (!Resolve(providers, *inventory))
                status = 1;
            if (!Subscribe(providers, context))
                status = 1;
            if (!Protect(started.protector, tree))
                status = 1;
            if (!ResolvePath(started.factory, context.GetContext()))
                status = 1;

            for (std::size_t i = 0; i < registrar.GetCount(); ++i)
                Stop(registrar.Get(i));
            std::printf("host: stopped %zu add-ons\n", registrar.GetCount());
        }
        catch (const Common::Error& e)
        {
            std::printf("host: failed with %s\n", Describe(e).c_str());
            status = 1;
        }
        // The module must not see the service after it is gone.
        service.WaitIdle();
        initialize(nullptr);
        Common::SetAsyncService(nullptr);
    }
    // The module links the tracked-reference library; held here, it
    // outlives the module and shows what the module's unload called.
    void* gc = dlopen("libgc.so", RTLD_NOW | RTLD_NOLOAD);
    dlclose(module);
    std::printf("host: unloaded the module\n");
    const auto getLog = gc ? reinterpret_cast<VqaGcGetLogFunction>(dlsym(gc, "VqaGcGetLog")) : nullptr;
    if (!getLog)
    {
        std::printf("host: libgc.so is not loaded\n");
        status = 1;
    }
    else
    {
        const std::uint32_t calls = getLog(nullptr, 0U);
        std::printf("host: libgc.so saw %u call%s\n", calls, calls == 1U ? "" : "s");
        if (calls != 0U)
            status = 1;
    }
    if (gc)
        dlclose(gc);
    return status;
}
