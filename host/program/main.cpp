// The host stand-in: loads the module as a real host would, hands its
// add-ons a host context built from an inventory, browses what the
// item-provider add-ons serve until it settles, names the instances the
// tree leaves out and keeps the tree in its post office, resolves the
// machines only a failover cluster knows, follows a machine's change,
// selects through the protector, resolves a disk-view path and checks that
// the unload left the tracked-reference library alone. Each step takes its
// subject from the inventory or the tree, or says why it has none. Every
// report line comes from the main thread, so the report reads the same on
// every run; progress goes to stderr.
#include "Browse.h"
#include "Options.h"
#include "Steps.h"
#include "Subjects.h"

#include "common/AsyncService.h"
#include "gc/GcControl.h"
#include "por/InMemoryUnitFactory.h"
#include "standins/ExecutionService.h"
#include "standins/Inventory.h"
#include "standins/LoaderProvider.h"
#include "standins/Registrar.h"

#include <dlfcn.h>

#include <cstdio>
#include <exception>
#include <memory>

using namespace HostProgram;

namespace
{
    typedef void (*InitializeAsyncServiceFunction)(Async::Service*);
    typedef void (*LoadAddonsFunction)(Core::AddonRegistrar*);

    const unsigned kServiceThreads = 4;

    // The loaded module's two entry points.
    struct Module
    {
        void* handle = nullptr;
        InitializeAsyncServiceFunction initialize = nullptr;
        LoadAddonsFunction loadAddons = nullptr;
    };

    std::unique_ptr<Host::Inventory> ReadInventory(const std::string& path)
    {
        std::unique_ptr<Host::Inventory> inventory;
        try
        {
            inventory.reset(new Host::Inventory(Host::Inventory::ReadFile(path)));
        }
        catch (const Common::Error& e)
        {
            std::fprintf(stderr, "host: %s\n", Narrow(e.GetMessage()).c_str());
            return inventory;
        }
        std::printf("host: inventory %s: %s, %s, %s\n", path.c_str(),
            Count(inventory->GetInstances().GetRecords().size(), "instance", "instances").c_str(),
            Count(inventory->GetLayouts().size(), "disk layout", "disk layouts").c_str(),
            Count(inventory->GetClusters().size(), "failover cluster", "failover clusters").c_str());
        return inventory;
    }

    bool Load(const std::string& path, Module& module)
    {
        module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module.handle)
        {
            std::fprintf(stderr, "host: cannot load %s: %s\n", path.c_str(), dlerror());
            return false;
        }
        module.initialize =
            reinterpret_cast<InitializeAsyncServiceFunction>(dlsym(module.handle, "InitializeAsyncService"));
        module.loadAddons = reinterpret_cast<LoadAddonsFunction>(dlsym(module.handle, "LoadAddons"));
        if (!module.initialize || !module.loadAddons)
        {
            std::fprintf(stderr, "host: %s lacks the module entry points\n", path.c_str());
            return false;
        }
        std::printf("host: loaded %s\n", path.c_str());
        return true;
    }

    // LoadAddons into the registrar, each add-on reported and initialised.
    bool LoadAddons(const Module& module, Host::Registrar& registrar, Core::AddonLoaderProvider& loaderProvider)
    {
        bool loaded = true;
        try
        {
            module.loadAddons(&registrar);
        }
        catch (const std::exception& e)
        {
            std::fprintf(stderr, "host: LoadAddons failed: %s\n", e.what());
            loaded = false;
        }
        catch (...)
        {
            std::fprintf(stderr, "host: LoadAddons failed\n");
            loaded = false;
        }
        if (registrar.GetCount() == 0)
            std::printf("host: the module registered no add-on\n");
        else
            std::printf("host: the module registered %s; each is initialised with trace threshold %d\n",
                Count(registrar.GetCount(), "add-on", "add-ons").c_str(), kHostTraceLevel);
        for (std::size_t i = 0; i < registrar.GetCount(); ++i)
            Report(registrar.Get(i), loaderProvider);
        return loaded;
    }

    bool StartAddons(Host::Registrar& registrar, Host::HostContext& context, Started& started)
    {
        bool all = true;
        for (std::size_t i = 0; i < registrar.GetCount(); ++i)
        {
            if (!Start(registrar.Get(i), context, started))
                all = false;
        }
        return all;
    }

    void StopAddons(Host::Registrar& registrar)
    {
        for (std::size_t i = 0; i < registrar.GetCount(); ++i)
            Stop(registrar.Get(i));
        std::printf("host: stopped %s\n", Count(registrar.GetCount(), "add-on", "add-ons").c_str());
    }

    // The settled tree, its lines printed.
    Tree BrowseTree(const std::vector<ServingProvider>& providers, const Host::Inventory& inventory, bool& settled)
    {
        std::printf("host: browse from the root key\n");
        Progress progress;
        Tree tree = SettledTree(providers, inventory, progress, settled);
        TellTimes(progress);
        for (const std::string& line : tree.lines)
            std::printf("%s\n", line.c_str());
        if (!settled)
            std::printf("host: the tree did not settle\n");
        return tree;
    }

    // The report's steps with the add-ons, from the post office to the stop.
    int Serve(const Options& options, const Host::Inventory& inventory, const Module& module,
        Core::AddonLoaderProvider& loaderProvider)
    {
        int status = 0;
        const auto step = [&status](bool done) {
            if (!done)
                status = 1;
        };
        Host::InventoryContext context(inventory, Por::Construction::GetDefaultUnitFactory());
        bool served = false;
        const std::string result = CheckPostOffice(context, served);
        std::printf("host: post office (component 272): server core over a memory store: %s\n", result.c_str());
        step(served);

        Host::Registrar registrar;
        step(LoadAddons(module, registrar, loaderProvider));
        Started started;
        step(StartAddons(registrar, context.GetContext(), started));

        bool settled = false;
        const Tree tree = BrowseTree(started.providers, inventory, settled);
        step(settled);
        ReportUnshown(tree, inventory);
        step(StoreBrowsed(started.providers, tree, context));
        step(ResolveClusterOnly(started.providers, inventory));
        const Subjects subjects = FindSubjects(tree, inventory);
        step(Subscribe(started.providers, context, subjects));
        step(Protect(started.protector, tree));
        step(ResolvePath(started.factory, context.GetContext(), options.resolve, subjects));

        StopAddons(registrar);
        return status;
    }

    // Whether the module's unload left the tracked-reference library alone.
    bool UnloadLeavesGcAlone(const Module& module)
    {
        // The module links the tracked-reference library; held here, it
        // outlives the module and shows what the module's unload called.
        void* gc = dlopen("libgc.so", RTLD_NOW | RTLD_NOLOAD);
        dlclose(module.handle);
        std::printf("host: unloaded the module\n");
        const auto getLog = gc ? reinterpret_cast<VqaGcGetLogFunction>(dlsym(gc, "VqaGcGetLog")) : nullptr;
        bool alone = false;
        if (!getLog)
            std::printf("host: libgc.so is not loaded\n");
        else
        {
            const std::uint32_t calls = getLog(nullptr, 0U);
            std::printf("host: libgc.so saw %u call%s\n", calls, calls == 1U ? "" : "s");
            alone = calls == 0U;
        }
        if (gc)
            dlclose(gc);
        return alone;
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
    const std::unique_ptr<Host::Inventory> inventory = ReadInventory(options.inventory);
    if (!inventory)
        return 1;
    Module module;
    if (!Load(options.module, module))
        return 1;

    Host::LoaderProvider loaderProvider;
    int status = 0;
    {
        Host::ExecutionService service(Host::ExecutionService::Mode::ThreadPool, kServiceThreads);
        module.initialize(&service);
        std::printf("host: thread-pool execution service handed over (%u threads)\n", kServiceThreads);
        // The host's own copy of the framework runs on the same service,
        // with the asynchronizer the reentrant deliveries need.
        service.SetAsynchronizerEnabled(true);
        Common::SetAsyncService(&service);
        try
        {
            status = Serve(options, *inventory, module, loaderProvider);
        }
        catch (const Common::Error& e)
        {
            std::printf("host: failed with %s\n", Describe(e).c_str());
            status = 1;
        }
        // The module must not see the service after it is gone.
        service.WaitIdle();
        module.initialize(nullptr);
        Common::SetAsyncService(nullptr);
    }
    if (!UnloadLeavesGcAlone(module))
        status = 1;
    return status;
}
