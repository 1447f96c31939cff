// The host stand-in: loads the module as a real host would, hands its
// add-ons a host context built from an inventory, browses what the
// item-provider add-ons serve until it settles, names the instances the
// tree leaves out and keeps the tree in its post office, resolves the
// machines only a failover cluster knows, follows a machine's change,
// selects through the protector, resolves a disk-view path and checks that
// the unload left the tracked-reference library alone. Each step takes its
// subject from the inventory, or says why it has none. Every report line
// comes from the main thread, so the report reads the same on every run;
// progress goes to stderr.
#include "standins/Registrar.h"

#include "common/AsyncService.h"
#include "common/Guid.h"
#include "common/Text.h"
#include "gc/GcControl.h"
#include "items/ItemProviderAddOn.h"
#include "items/ItemType.h"
#include "items/ItemUnits.h"
#include "por/InMemoryUnitFactory.h"
#include "por/TypedAccess.h"
#include "por/UnitUtilities.h"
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
#include <unordered_map>
#include <unordered_set>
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
    // tree counts as settled once two browses in a row agree with no
    // provider failing, and either every instance shows or the tree has
    // not changed for kQuietTime, as the module rightly leaves some out.
    // One that has not settled after kSettleTimeout plus kSlowBrowses of its
    // longest browse never will.
    const std::chrono::seconds kSettleTimeout(30);
    const std::chrono::seconds kQuietTime(1);
    const int kSlowBrowses = 4;
    const std::chrono::milliseconds kPollInterval(20);
    const std::chrono::seconds kProgressInterval(1);
    // The type whose paths the resolving add-on's providers resolve.
    const char kDiskViewTypeId[] = "vok::vm::disk_view";
    const Common::WChar kStateParameter[] = u"State";
    const Common::WChar kStoppedState[] = u"Stopped";
    const Common::WChar kRunningState[] = u"Running";
    const Common::WChar kDynamicScheme[] = u"PS_DYNAMIC";
    // Inventory parameters: the kind's code and the instances an instance
    // hangs under.
    const Common::WChar kTypeParameter[] = u"Type";
    const Common::WChar kVirtualClusterParameter[] = u"VirtualCluster";
    const Common::WChar kServerParameter[] = u"Server";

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

    std::string Count(std::size_t count, const char* one, const char* many)
    {
        return std::to_string(count) + " " + (count == 1 ? one : many);
    }

    // Instance IDs are GUID texts, so ASCII folding compares them; it costs
    // nothing per item, unlike a full case mapping.
    Common::WString Fold(Common::WString text)
    {
        for (Common::WChar& unit : text)
        {
            if (unit >= u'A' && unit <= u'Z')
                unit = static_cast<Common::WChar>(unit - u'A' + u'a');
        }
        return text;
    }

    struct KeyHash
    {
        std::size_t operator()(const Qarn::Zel::ItemKey& key) const
        {
            const std::size_t id = std::hash<Common::WString>()(key.LocalID);
            const std::size_t type = std::hash<std::string>()(key.ItemType);
            return id ^ (type * 31U) ^ std::hash<std::string>()(key.Context);
        }
    };

    typedef std::chrono::steady_clock Clock;

    double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

    // How far the browses have come, told on stderr once a second, and the
    // time they spent waiting for the add-ons' calls.
    struct Progress
    {
        std::size_t browses = 0;
        std::size_t reported = 0;
        Clock::duration total = Clock::duration::zero();
        Clock::duration inCalls = Clock::duration::zero();
        Clock::time_point lastTold = Clock::now();

        void Tell(std::size_t seen)
        {
            const Clock::time_point now = Clock::now();
            if (now - lastTold < kProgressInterval)
                return;
            lastTold = now;
            std::fprintf(stderr, "host: browse %zu: %zu items so far\n", browses, seen);
        }
    };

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

    // One line: the add-on, its interfaces, and a failed initialisation.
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
        std::unordered_set<Qarn::Zel::ItemKey, KeyHash> seen;
        std::size_t reported = 0;
        bool complete = true;

        // The folded LocalIDs of the items, with each one's types.
        std::unordered_map<Common::WString, std::vector<std::string>> Shown() const
        {
            std::unordered_map<Common::WString, std::vector<std::string>> shown;
            for (const auto& item : items)
            {
                const Qarn::Zel::ItemKey key = item.first->Key();
                shown[Fold(key.LocalID)].push_back(key.ItemType);
            }
            return shown;
        }
    };

    // Depth first; a key already on the path is listed but not entered.
    void Browse(const std::vector<ServingProvider>& providers, std::vector<Qarn::Zel::ItemKey>& path,
        const Common::WString& basePath, Tree& tree, Progress& progress)
    {
        const Qarn::Zel::ItemKey parent = path.back();
        std::vector<boost::shared_ptr<const Qarn::Zel::Item>> children;
        for (const ServingProvider& serving : providers)
        {
            if (!serving.ServesChildrenOf(parent.ItemType))
                continue;
            ItemCollector collector;
            const Clock::time_point called = Clock::now();
            const Common::Error reported = Call("ReportChildren", [&](Async::ActionHandler& h) {
                return serving.provider->ReportChildren(
                    parent, boost::shared_ptr<const Por::View::Unit>(), collector, h);
            });
            progress.inCalls += Clock::now() - called;
            tree.reported += collector.items.size();
            progress.Tell(tree.reported);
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
            if (tree.seen.insert(key).second)
                tree.items.emplace_back(child, basePath);
            const bool onPath =
                std::any_of(path.begin(), path.end(), [&key](const Qarn::Zel::ItemKey& k) { return k == key; });
            if (onPath || path.size() >= kMaxDepth)
                continue;
            path.push_back(key);
            Browse(providers, path, basePath.empty() ? child->PathElement() : basePath + u"/" + child->PathElement(),
                tree, progress);
            path.pop_back();
        }
    }

    Tree BrowseFromRoot(const std::vector<ServingProvider>& providers, const Qarn::Zel::ItemKey& root,
        Progress& progress)
    {
        const Clock::time_point started = Clock::now();
        ++progress.browses;
        Tree tree;
        tree.lines.push_back(ItemLine(0, u"(root)", root));
        std::vector<Qarn::Zel::ItemKey> path{root};
        Browse(providers, path, Common::WString(), tree, progress);
        progress.reported += tree.reported;
        progress.total += Clock::now() - started;
        return tree;
    }

    bool ShowsEveryInstance(const Tree& tree, const std::vector<Common::WString>& instanceIds)
    {
        std::unordered_set<Common::WString> shown;
        for (const auto& item : tree.items)
            shown.insert(Fold(item.first->Key().LocalID));
        return std::all_of(instanceIds.begin(), instanceIds.end(),
            [&](const Common::WString& id) { return shown.count(id) != 0; });
    }

    // Browses until the tree settles on what the module shows; the bound,
    // which grows with the longest browse, ends a tree that never settles.
    Tree SettledTree(
        const std::vector<ServingProvider>& providers, const Host::Inventory& inventory, Progress& progress, bool& settled)
    {
        std::vector<Common::WString> instanceIds;
        for (const InstanceManagement::Instance& instance : inventory.GetInstances().GetRecords())
            instanceIds.push_back(Fold(Common::GuidToWideString(instance.ID)));
        const Clock::time_point started = Clock::now();
        Clock::duration longest = Clock::duration::zero();
        const auto timed = [&] {
            const Clock::time_point begun = Clock::now();
            Tree tree = BrowseFromRoot(providers, inventory.GetRootKey(), progress);
            longest = std::max(longest, Clock::now() - begun);
            return tree;
        };
        // Only its lines are compared, so the items go at once.
        std::vector<std::string> previous = timed().lines;
        Clock::time_point changed = Clock::now();
        for (;;)
        {
            std::this_thread::sleep_for(kPollInterval);
            Tree tree = timed();
            const Clock::time_point now = Clock::now();
            const bool agree = tree.lines == previous;
            if (!agree)
                changed = now;
            settled = agree && tree.complete &&
                (now - changed >= kQuietTime || ShowsEveryInstance(tree, instanceIds));
            if (settled || now > started + kSettleTimeout + kSlowBrowses * longest)
                return tree;
            previous = std::move(tree.lines);
        }
    }

    const InstanceManagement::Instance* FindInstance(const Host::Inventory& inventory, const Common::WString& id)
    {
        Common::Guid guid = {};
        const std::string text = Narrow(id);
        if (text.size() != 36 || !Common::IsGuidText(text.c_str()) || !Common::GuidFromString(guid, text.c_str()))
            return nullptr;
        return inventory.GetInstances().Find(guid);
    }

    std::string Quoted(const Common::WString& text) { return "\"" + Narrow(text) + "\""; }

    // Why the tree leaves the instance out, where the host can tell: the
    // instance it hangs under does not show as its parent, or the module
    // shows no instance of its kind.
    std::string Unshown(const InstanceManagement::Instance& instance, const Host::Inventory& inventory,
        const std::unordered_map<Common::WString, std::vector<std::string>>& shown,
        const std::set<std::pair<std::uint32_t, Common::WString>>& shownKinds)
    {
        const struct
        {
            const Common::WChar* parameter;
            const char* parentType;
        } parents[] = {{kVirtualClusterParameter, Qarn::Pvk::kClusterTypeId},
            {kServerParameter, Qarn::Pvk::kServerTypeId}};
        for (const auto& parent : parents)
        {
            for (auto value = instance.Parameters.equal_range(parent.parameter); value.first != value.second;
                 ++value.first)
            {
                const InstanceManagement::Instance* named = FindInstance(inventory, value.first->second);
                const std::string what = "its " + Quoted(parent.parameter) + " names " +
                    (named ? Narrow(named->FullPath) + " " : std::string()) + Narrow(value.first->second);
                const auto types = shown.find(Fold(value.first->second));
                if (types == shown.end())
                    return what + ", which the tree does not show";
                if (std::find(types->second.begin(), types->second.end(), parent.parentType) == types->second.end())
                    return what + ", which the tree shows as [" + types->second.front() + "], not as [" +
                        parent.parentType + "]";
            }
        }
        const auto type = instance.Parameters.find(kTypeParameter);
        const Common::WString typeValue = type == instance.Parameters.end() ? Common::WString() : type->second;
        if (!shownKinds.count({instance.Type, typeValue}))
            return "no add-on shows instances of type " + std::to_string(instance.Type) +
                (type == instance.Parameters.end() ? std::string(" without a \"Type\"")
                                                   : " with \"Type\" = " + Quoted(typeValue));
        return "the host cannot tell why";
    }

    // The inventory's instances the settled tree does not show, as report
    // lines: the module leaves some out by design.
    void ReportUnshown(const Tree& tree, const Host::Inventory& inventory)
    {
        const auto shown = tree.Shown();
        std::set<std::pair<std::uint32_t, Common::WString>> shownKinds;
        std::vector<const InstanceManagement::Instance*> unshown;
        for (const InstanceManagement::Instance& instance : inventory.GetInstances().GetRecords())
        {
            if (!shown.count(Fold(Common::GuidToWideString(instance.ID))))
            {
                unshown.push_back(&instance);
                continue;
            }
            const auto type = instance.Parameters.find(kTypeParameter);
            shownKinds.insert({instance.Type, type == instance.Parameters.end() ? Common::WString() : type->second});
        }
        if (unshown.empty())
            return;
        std::printf("host: the tree does not show %s of the inventory\n",
            Count(unshown.size(), "instance", "instances").c_str());
        for (const InstanceManagement::Instance* instance : unshown)
            std::printf("  %s [instance type %u] %s: %s\n", Narrow(instance->FullPath).c_str(), instance->Type,
                Narrow(Common::GuidToWideString(instance->ID)).c_str(),
                Unshown(*instance, inventory, shown, shownKinds).c_str());
    }

    // What the later steps act on, taken from the inventory and the tree.
    struct Subjects
    {
        // The first machine of the inventory that the tree shows and whose
        // layout has a volume on a disk, and the disk-view path of that
        // volume; else the first machine the tree shows, and no path.
        boost::shared_ptr<const Qarn::Zel::Item> machine;
        const InstanceManagement::Instance* instance = nullptr;
        Common::WString diskViewPath;
    };

    // Machine path element, disk number, mount point: the first volume
    // with a mount point on a disk that is no dynamic group's.
    Common::WString DiskViewPath(const Qarn::Zel::Item& machine, const DiskLayout& layout)
    {
        for (const auto& scheme : layout.Schemes)
        {
            if (scheme->SchemeType == kDynamicScheme || scheme->Disks.empty())
                continue;
            for (const auto& volume : scheme->Volumes)
            {
                if (!volume->Partition || volume->Partition->MountPoint.empty())
                    continue;
                const std::string number = std::to_string(scheme->Disks.front()->DiskNumber);
                return machine.PathElement() + u"/" + Common::WString(number.begin(), number.end()) + u"/" +
                    volume->Partition->MountPoint;
            }
        }
        return Common::WString();
    }

    Subjects FindSubjects(const Tree& tree, const Host::Inventory& inventory)
    {
        std::unordered_map<Common::WString, boost::shared_ptr<const Qarn::Zel::Item>> machines;
        Subjects subjects;
        for (const auto& item : tree.items)
        {
            const Qarn::Zel::ItemKey key = item.first->Key();
            if (key.ItemType != Qarn::Pvk::kMachineTypeId)
                continue;
            const InstanceManagement::Instance* instance = FindInstance(inventory, key.LocalID);
            if (!instance)
                continue;
            machines.emplace(Fold(key.LocalID), item.first);
            if (!subjects.machine)
            {
                subjects.machine = item.first;
                subjects.instance = instance;
            }
        }
        for (const InstanceManagement::Instance& instance : inventory.GetInstances().GetRecords())
        {
            const auto machine = machines.find(Fold(Common::GuidToWideString(instance.ID)));
            if (machine == machines.end())
                continue;
            for (auto uri = instance.Parameters.equal_range(u"Uri"); uri.first != uri.second; ++uri.first)
            {
                const auto layout = inventory.GetLayouts().find(uri.first->second);
                if (layout == inventory.GetLayouts().end())
                    continue;
                const Common::WString path = DiskViewPath(*machine->second, *layout->second);
                if (path.empty())
                    continue;
                subjects.machine = machine->second;
                subjects.instance = &instance;
                subjects.diskViewPath = path;
                return subjects;
            }
        }
        return subjects;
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
        std::printf("host: stored %s and %s in the post office (component 272)\n",
            Count(types, "item type", "item types").c_str(), Count(tree.items.size(), "item", "items").c_str());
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

    // Subscribes to the children of the machine's first parent, changes its
    // "State" through 129 and waits, bounded, for its ItemChanged.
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

    // A disk-view path resolved through a provider of the resolving factory.
    bool ResolvePath(Qarn::Zel::ItemProviderFactory* factory, Host::HostContext& context, const Common::WString& path)
    {
        if (path.empty())
        {
            std::printf("host: resolve a disk-view path: skipped, the tree shows no machine whose layout has a "
                        "volume with a mount point on a disk\n");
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
        // Empty: the path the inventory offers.
        Common::WString resolve;
    };

    void Usage(std::FILE* to, const std::string& program)
    {
        std::fprintf(to,
            "usage: %s [--inventory FILE] [--resolve PATH] [MODULE]\n"
            "Loads the module as a host would, serves it the inventory and reports what\n"
            "its add-ons show.\n"
            "  MODULE            the module to load; by default ../src/virt_qarn_addon.so\n"
            "                    beside this program\n"
            "  --inventory FILE  the inventory to serve; by default inventory.txt beside\n"
            "                    this program, whose head describes the format\n"
            "  --resolve PATH    the disk-view path to resolve, machine/disk number/mount\n"
            "                    point; by default the first volume on a disk of the first\n"
            "                    machine the tree shows with a layout\n"
            "  -h, --help        print this and exit\n"
            "The report goes to stdout, the progress of a long browse to stderr. Status 0:\n"
            "every step done, or skipped with the reason; 1: a step failed; 2: a bad option.\n",
            program.c_str());
    }

    // Returns the status to exit with, or -1 to run.
    int ParseOptions(int argc, char** argv, Options& options)
    {
        const std::string directory = Directory(argv[0]);
        const std::string program = std::string(argv[0]).substr(directory == "." ? 0 : directory.size() + 1);
        options.module = directory + "/../src/virt_qarn_addon.so";
        options.inventory = directory + "/inventory.txt";
        bool modulePathGiven = false;
        for (int i = 1; i < argc; ++i)
        {
            const std::string argument = argv[i];
            if (argument == "--help" || argument == "-h")
            {
                Usage(stdout, program);
                return 0;
            }
            const bool takesValue = argument == "--inventory" || argument == "--resolve";
            if (takesValue && i + 1 >= argc)
            {
                std::fprintf(stderr, "host: %s needs a value\n", argument.c_str());
                Usage(stderr, program);
                return 2;
            }
            if (argument == "--inventory")
                options.inventory = argv[++i];
            else if (argument == "--resolve")
            {
                const std::string path = argv[++i];
                if (path.empty() ||
                    !Common::Utf8ToUtf16(options.resolve, path.data(), static_cast<std::uint32_t>(path.size())))
                {
                    std::fprintf(stderr, "host: --resolve needs a UTF-8 path\n");
                    return 2;
                }
            }
            else if (argument.empty() || argument[0] != '-')
            {
                if (modulePathGiven)
                {
                    std::fprintf(stderr, "host: a second module: %s\n", argument.c_str());
                    Usage(stderr, program);
                    return 2;
                }
                options.module = argument;
                modulePathGiven = true;
            }
            else
            {
                std::fprintf(stderr, "host: unknown option %s\n", argument.c_str());
                Usage(stderr, program);
                return 2;
            }
        }
        return -1;
    }

    void TellTimes(const Progress& progress)
    {
        const double total = Seconds(progress.total);
        const double perItem = progress.reported ? total * 1e6 / static_cast<double>(progress.reported) : 0.0;
        const double share = total > 0.0 ? 100.0 * Seconds(progress.inCalls) / total : 0.0;
        std::fprintf(stderr, "host: %s in %.3f s, %zu items reported, %.2f us per item, %.0f%% of it in the add-ons' calls\n",
            Count(progress.browses, "browse", "browses").c_str(), total, progress.reported, perItem, share);
    }
}

int main(int argc, char** argv)
{
    // Line by line, so a pipe shows the report as it comes.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    Options options;
    const int parsed = ParseOptions(argc, argv, options);
    if (parsed >= 0)
        return parsed;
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
    std::printf("host: inventory %s: %s, %s, %s\n", options.inventory.c_str(),
        Count(inventory->GetInstances().GetRecords().size(), "instance", "instances").c_str(),
        Count(inventory->GetLayouts().size(), "disk layout", "disk layouts").c_str(),
        Count(inventory->GetClusters().size(), "failover cluster", "failover clusters").c_str());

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
            else
                std::printf("host: the module registered %s; each is initialised with trace threshold %d\n",
                    Count(registrar.GetCount(), "add-on", "add-ons").c_str(), kHostTraceLevel);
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
            Progress progress;
            bool settled = false;
            const Tree tree = SettledTree(providers, *inventory, progress, settled);
            TellTimes(progress);
            for (const std::string& line : tree.lines)
                std::printf("%s\n", line.c_str());
            if (!settled)
            {
                std::printf("host: the tree did not settle\n");
                status = 1;
            }
            ReportUnshown(tree, *inventory);
            if (!StoreBrowsed(providers, tree, context))
                status = 1;
            if (!Resolve(providers, *inventory))
                status = 1;
            const Subjects subjects = FindSubjects(tree, *inventory);
            if (!Subscribe(providers, context, subjects))
                status = 1;
            if (!Protect(started.protector, tree))
                status = 1;
            if (!ResolvePath(started.factory, context.GetContext(),
                    options.resolve.empty() ? subjects.diskViewPath : options.resolve))
                status = 1;

            for (std::size_t i = 0; i < registrar.GetCount(); ++i)
                Stop(registrar.Get(i));
            std::printf("host: stopped %s\n", Count(registrar.GetCount(), "add-on", "add-ons").c_str());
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
