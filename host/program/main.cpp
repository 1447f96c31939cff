// The host stand-in: loads the module as a real host would and reports what
// it registered.
#include "standins/Registrar.h"

#include "standins/ExecutionService.h"
#include "standins/LoaderProvider.h"

#include <dlfcn.h>

#include <cstdio>
#include <exception>
#include <string>

namespace
{
    typedef void (*InitializeAsyncServiceFunction)(Async::Service*);
    typedef void (*LoadAddonsFunction)(Core::AddonRegistrar*);

    // The interfaces a host asks add-ons for, by pointer-type name.
    const char* const kKnownInterfaces[][2] = {
        {"Qarn::Zel::ItemProviderAddOn", "PN4Qarn3Zel17ItemProviderAddOnE"},
        {"Qarn::Zel::ItemProviderFactoryAddOn", "PN4Qarn3Zel24ItemProviderFactoryAddOnE"},
        {"Qarn::Pvk::ProtectionAddon", "PN4Qarn3Pvk15ProtectionAddonE"},
    };

    const std::int32_t kHostTraceLevel = 2;
    const unsigned kServiceThreads = 4;

    std::string DefaultModulePath(const char* program)
    {
        std::string path(program);
        const std::string::size_type slash = path.rfind('/');
        return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/../src/virt_qarn_addon.so";
    }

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
}

int main(int argc, char** argv)
{
    const std::string modulePath = argc > 1 ? argv[1] : DefaultModulePath(argv[0]);
    void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
    {
        std::fprintf(stderr, "host: cannot load %s: %s\n", modulePath.c_str(), dlerror());
        return 1;
    }
    auto initialize = reinterpret_cast<InitializeAsyncServiceFunction>(dlsym(module, "InitializeAsyncService"));
    auto loadAddons = reinterpret_cast<LoadAddonsFunction>(dlsym(module, "LoadAddons"));
    if (!initialize || !loadAddons)
    {
        std::fprintf(stderr, "host: %s lacks the module entry points\n", modulePath.c_str());
        return 1;
    }
    std::printf("host: loaded %s\n", modulePath.c_str());

    Host::LoaderProvider loaderProvider;
    int status = 0;
    {
        Host::ExecutionService service(Host::ExecutionService::Mode::ThreadPool, kServiceThreads);
        initialize(&service);
        std::printf("host: thread-pool execution service handed over (%u threads)\n", kServiceThreads);
        {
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
        }
        // The module must not see the service after it is gone.
        service.WaitIdle();
        initialize(nullptr);
    }
    dlclose(module);
    return status;
}
