// The host stand-in: loads the module as a real host would, hands its
// add-ons a host context built from the inventory fixture, browses what the
// item-provider add-ons serve and resolves the machines only a failover
// cluster knows.
#include "standins/Registrar.h"

#include "common/AsyncService.h"
#include "common/Text.h"
#include "items/ItemProviderAddOn.h"
#include "items/ItemType.h"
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
#include <string>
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

    // Starts the add-on through each interface it has; an item provider it
    // hands out joins the browse with the types it reports.
    bool Start(Core::Addon& addon, Host::HostContext& context, std::vector<ServingProvider>& providers)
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
                providers.push_back({addon.GetName(), provider, types.types});
            }
        }
        else if (auto* factories =
                     static_cast<Qarn::Zel::ItemProviderFactoryAddOn*>(addon.Cast(kItemProviderFactoryAddOnCast)))
        {
            Qarn::Zel::ItemProviderFactory* factory = nullptr;
            failure = factories->Start(&context, factory);
        }
        else if (auto* protection = static_cast<Qarn::Pvk::ProtectionAddon*>(addon.Cast(kProtectionAddonCast)))
        {
            Qarn::Pvk::Protector* protector = nullptr;
            failure = protection->Start(&context, protector);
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

    void PrintItem(std::size_t depth, const Common::WString& name, const Qarn::Zel::ItemKey& key)
    {
        std::printf("%s%s [%s] %s\n", std::string(2 * depth, ' ').c_str(), Narrow(name).c_str(), key.ItemType.c_str(),
            Narrow(key.LocalID).c_str());
    }

    bool SameKey(const Qarn::Zel::ItemKey& left, const Qarn::Zel::ItemKey& right) { return left == right; }

    // Depth first; a key already on the path is printed but not entered.
    bool Browse(const std::vector<ServingProvider>& providers, std::vector<Qarn::Zel::ItemKey>& path)
    {
        const Qarn::Zel::ItemKey parent = path.back();
        std::vector<boost::shared_ptr<const Qarn::Zel::Item>> children;
        bool complete = true;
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
                std::printf("%s(\"%s\" failed with %s)\n", std::string(2 * path.size(), ' ').c_str(),
                    serving.addon.c_str(), Describe(reported).c_str());
                complete = false;
            }
            children.insert(children.end(), collector.items.begin(), collector.items.end());
        }
        // Providers report in their stores' order; the tree reads by name.
        std::stable_sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
            const Qarn::Zel::ItemKey left = a->Key();
            const Qarn::Zel::ItemKey right = b->Key();
            if (a->DisplayedName() != b->DisplayedName())
                return a->DisplayedName() < b->DisplayedName();
            return left < right;
        });
        for (const auto& child : children)
        {
            const Qarn::Zel::ItemKey key = child->Key();
            PrintItem(path.size(), child->DisplayedName(), key);
            const bool onPath =
                std::any_of(path.begin(), path.end(), [&key](const Qarn::Zel::ItemKey& k) { return SameKey(k, key); });
            if (onPath || path.size() >= kMaxDepth)
                continue;
            path.push_back(key);
            complete = Browse(providers, path) && complete;
            path.pop_back();
        }
        return complete;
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

            std::vector<ServingProvider> providers;
            for (std::size_t i = 0; i < registrar.GetCount(); ++i)
            {
                if (!Start(registrar.Get(i), context.GetContext(), providers))
                    status = 1;
            }

            std::printf("host: browse from the root key\n");
            std::vector<Qarn::Zel::ItemKey> path{inventory->GetRootKey()};
            PrintItem(0, u"(root)", inventory->GetRootKey());
            if (!Browse(providers, path))
                status = 1;
            if (!Resolve(providers, *inventory))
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
    dlclose(module);
    return status;
}
