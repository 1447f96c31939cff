// The host stand-in: loads the module as a real host would and reports what
// it registered; serves its own post office from a server core of its own
// copy of the framework.
#include "standins/Registrar.h"

#include "async/WaitingHandler.h"
#include "common/AsyncService.h"
#include "core/ComponentLocator.h"
#include "dml/server/ServerCore.h"
#include "dml/store/CoreStorage.h"
#include "dml/store/MemoryObjectStore.h"
#include "por/InMemoryUnitFactory.h"
#include "por/TypedAccess.h"
#include "por/UnitUtilities.h"
#include "standins/ExecutionService.h"
#include "standins/HostContext.h"
#include "standins/LoaderProvider.h"

#include <dlfcn.h>

#include <cstdio>
#include <exception>
#include <functional>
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

namespace
{
    typedef boost::shared_ptr<Async::Job> JobPtr;

    // Keeps the job until the operation has completed.
    Common::Error Wait(const std::function<JobPtr(Async::ActionHandler&)>& call)
    {
        Async::WaitingHandler waiting;
        const JobPtr job = call(waiting);
        return waiting.Wait(0);
    }

    // The "ID" values of the objects reported.
    class IdReader : public Dml::ReportReader
    {
    public:
        void Read(const Por::View::Unit& object) override
        {
            ids.push_back(Por::Util::GetUnitValue<std::uint32_t>(Por::Util::GetProperty(object, "ID").GetUnit()));
        }

        std::vector<std::uint32_t> ids;
    };

    std::auto_ptr<Por::Construction::Unit> HostObject(Por::Construction::UnitFactory& factory, std::uint32_t id)
    {
        std::auto_ptr<Por::Construction::Unit> object = factory.CreateComposite();
        std::auto_ptr<Por::Construction::Unit> key = factory.CreateValue(id);
        Por::Util::AddNilTrait(*key, "PrimaryKey", factory);
        Por::Util::AddProperty(*object, "ID", key, factory);
        std::auto_ptr<Por::Construction::Unit> name = factory.CreateValue(Common::WString(u"host"));
        Por::Util::AddProperty(*object, "name", name, factory);
        return object;
    }

    std::string Hex(std::uint32_t code)
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", code);
        return text;
    }

    // Offers a post office of a server core over a memory store as
    // component 272, registers one object through an editor and reads it
    // back through the component. The core goes before the service.
    std::string ServePostOffice(bool& served)
    {
        served = false;
        Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
        const std::auto_ptr<Dml::PatternFactory> patterns = Dml::CreateUnitMatchPatternFactory();
        const std::auto_ptr<Dml::ObjectStore> store = Dml::CreateMemoryObjectStore(factory, *patterns);
        Dml::CoreStorageProvider storage(*store, factory);
        std::auto_ptr<Dml::ServerCore> core = Dml::CreateServerCore(*patterns, factory, storage);

        Host::HostContext context;
        Host::Component& component = context.Add(
            ComponentManagement::kPostOfficeComponentId, std::unique_ptr<Host::Component>(new Host::Component));
        const std::auto_ptr<Dml::PostOffice> handle = core->CreatePostOffice();
        component.Offer<Dml::PostOffice>(handle.get());

        const std::uint32_t id = 1;
        const std::auto_ptr<Dml::ObjectRegistry> editor = core->CreateObjectEditor();
        const std::auto_ptr<Por::Construction::Unit> object = HostObject(factory, id);
        const Common::Error registered = Wait([&](Async::ActionHandler& h) { return editor->Register(*object, h); });
        if (!registered.Succeeded())
            return "registration failed with " + Hex(registered.GetCode());

        Dml::PostOffice* const office = ComponentManagement::ComponentLocator(&context).GetPostOffice();
        const Dml::ViewSpec everything(boost::shared_ptr<const Por::View::Unit>(factory.CreateComposite().release()),
            boost::shared_ptr<const Por::View::Unit>());
        IdReader reader;
        const Common::Error reported =
            Wait([&](Async::ActionHandler& h) { return office->Report(everything, reader, h); });
        if (!reported.Succeeded())
            return "report failed with " + Hex(reported.GetCode());
        core->DisposeAll();
        if (reader.ids.size() != 1 || reader.ids.front() != id)
            return "reported " + std::to_string(reader.ids.size()) + " objects, not the one registered";
        served = true;
        return "object " + std::to_string(id) + " registered and reported back";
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
        // The host's own copy of the framework runs on the same service,
        // with the asynchronizer the reentrant deliveries need.
        service.SetAsynchronizerEnabled(true);
        Common::SetAsyncService(&service);
        try
        {
            bool served = false;
            const std::string result = ServePostOffice(served);
            std::printf("host: post office (component 272): server core over a memory store: %s\n", result.c_str());
            if (!served)
                status = 1;
        }
        catch (const Common::Error& e)
        {
            std::printf("host: post office (component 272): server core over a memory store: failed with %s\n",
                Hex(e.GetCode()).c_str());
            status = 1;
        }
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
        Common::SetAsyncService(nullptr);
    }
    dlclose(module);
    return status;
}
