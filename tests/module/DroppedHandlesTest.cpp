// Every public operation that hands out a job, its handle let go of at each
// point where the manual execution service can stop, then the service run
// dry: nothing reaches freed memory (the build runs under AddressSanitizer)
// and the caller's handler completes exactly once, held or dropped: with
// its own result, or, where the drop cancelled it, with a chain holding
// 0xF90002.
#include "core/EntryPoints.h"

#include "async/ExecuteWork.h"
#include "async/Work.h"
#include "dml/server/CoreSamples.h"
#include "human/ResolveSamples.h"
#include "human/resolving/DiskViewExpertFactory.h"
#include "items/ItemProviderAddOn.h"
#include "por/InMemoryUnitFactory.h"
#include "standins/Inventory.h"
#include "standins/LoaderProvider.h"
#include "standins/Registrar.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"
#include "support/RecordingItemConsumers.h"
#include "support/RecordingSelection.h"
#include "support/ServedObjectStore.h"
#include "support/ScopedAsyncService.h"
#include "support/ScriptedHierarchy.h"
#include "updates/VirtualMachineSelection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace
{
    using namespace CoreSamples;
    using Qarn::Zel::ItemKey;
    using Qarn::Zel::ItemProvider;

    // Each string names the pointer type that World static_casts the result of Cast to, so a
    // string and its static_cast must change together.
    const char kItemProviderAddOnCast[] = "PN4Qarn3Zel17ItemProviderAddOnE";
    const char kFactoryAddOnCast[] = "PN4Qarn3Zel24ItemProviderFactoryAddOnE";
    // The item provider add-ons come first in the registrar, at indexes 0 to 6, and ServedKeys
    // lists their keys in the same order.
    const std::size_t kProviderAddOns = 7;
    // Last of the add-ons LoadAddons registers.
    const std::size_t kResolvingAddOn = 8;
    // More runs than any operation takes: a service that never runs dry is
    // a fault of its own.
    const std::size_t kRunBound = 10000;
    // The single code in the chain that the resolving provider gives for calls it refuses.
    const std::uint32_t kUnsupportedCode = 0x14B0001;

    // Falls back to the working directory when the variable is unset, which gives
    // ./host/inventory.txt.
    Host::Inventory ReadFixture()
    {
        const char* build = std::getenv("VQA_BUILD_DIR");
        return Host::Inventory::ReadFile(std::string(build ? build : ".") + "/host/inventory.txt");
    }

    // What one call is given by reference; it outlives the service's run.
    struct Call
    {
        TestSupport::RecordingHandler handler;
        TestSupport::RecordingItemConsumer consumer;
        TestSupport::RecordingTypeProcessor types;
        ResolveSamples::DeliveryConsumer delivered;
        // Filled by the subscribing provider calls. Each pass makes a new Call, so a subscription
        // made in one pass is released at its end and does not reach into the next.
        std::auto_ptr<Qarn::Zel::ItemUpdateSubscription> itemSubscription;
        std::auto_ptr<Dml::Subscription> subscription;
        CopyReader reader;
        NotificationReader changes;
        // The units a call reads until its handler has been completed.
        std::vector<UnitPtr> units;
    };

    // A server core over a memory store whose operations complete on the
    // service, once the core has been made.
    struct ServedCore
    {
        // Serving stays off while the core is made: nothing runs the manual service inside this
        // constructor, so an operation that waited for it here would not finish. The members are
        // built in declaration order, each from those before it.
        explicit ServedCore(Async::Service& service)
            : served(*memory.store, service, false),
              provider(served, Factory()),
              core(Dml::CreateServerCore(*memory.patterns, Factory(), provider))
        {
            served.SetServing(true);
        }

        // The core goes before the provider and the store it works through; the other members then
        // follow in reverse order of declaration.
        ~ServedCore() { core.reset(); }

        MemoryStore memory;
        TestSupport::ServedObjectStore served;
        Dml::CoreStorageProvider provider;
        std::auto_ptr<Dml::ServerCore> core;
    };

    // World's constructor calls Registered, whose body needs the complete World, so both are
    // declared ahead.
    struct World;
    std::function<void(World&)> Registered(std::uint32_t& id);

    // The module as a host runs it, over one manual service: a server core
    // with its handles, the provider add-ons started over the inventory
    // fixture, a selection over the core and a hierarchy for path resolves.
    struct World
    {
        // Brings the module up in stages: service, core, a first object with a subscription, the
        // provider add-ons, the resolving provider and the hierarchy. The initializers run in the
        // order the members are declared, so moving a member changes when it is built and when it
        // is destroyed.
        World()
            : service(Host::ExecutionService::Mode::Manual),
              asynchronizer(EnableAsynchronizer(service)),
              core(service.Get()),
              editor(core.core->CreateObjectEditor()),
              office(core.core->CreatePostOffice()),
              inventory(ReadFixture()),
              context(inventory, Por::Construction::GetDefaultUnitFactory(),
                  [this](Dml::ObjectStore& memory) -> Dml::ObjectStore& {
                      // Called while context is being built, so inventoryStore has to be declared
                      // before context; that order also lets the store outlive it.
                      inventoryStore.reset(new TestSupport::ServedObjectStore(memory, service.Get(), false));
                      return *inventoryStore;
                  }),
              selection(Qarn::Pvk::CreateVirtualMachineSelection(&target, &Factory(), office.get())),
              hierarchy(&service.Get())
        {
            // Something for reports and reentrant deliveries to hand out.
            Registered(lastId)(*this);
            // The handler and the job are locals, so the service must finish the call before this
            // constructor ends. The subscription itself is kept for the read operations.
            TestSupport::RecordingHandler subscribed;
            const JobPtr job = office->Subscribe(All(), snapshot, subscription, subscribed);
            RunDry();
            EXPECT_EQ(subscribed.GetCount(), 1);

            LoadAddons(&registrar);
            for (std::size_t i = 0; i < kProviderAddOns; ++i)
            {
                Core::Addon& addon = registrar.Get(i);
                addons.push_back(static_cast<Qarn::Zel::ItemProviderAddOn*>(addon.Cast(kItemProviderAddOnCast)));
                // Initialize comes before Start, which returns an empty error on success and sets
                // the provider. That pointer is not owned here; the destructor just stops the
                // add-on.
                addon.Initialize(Core::AddonParameters{&loaderProvider, 2});
                ItemProvider* provider = nullptr;
                EXPECT_TRUE(addons.back()->Start(&context.GetContext(), provider).IsEmpty());
                providers.push_back(provider);
            }
            Core::Addon& resolving = registrar.Get(kResolvingAddOn);
            resolving.Initialize(Core::AddonParameters{&loaderProvider, 2});
            factoryAddOn = static_cast<Qarn::Zel::ItemProviderFactoryAddOn*>(resolving.Cast(kFactoryAddOnCast));
            Qarn::Zel::ItemProviderFactory* factory = nullptr;
            EXPECT_TRUE(factoryAddOn->Start(&context.GetContext(), factory).IsEmpty());
            // Unlike the other providers this one is owned here, so the destructor has to free it
            // before stopping the add-on whose factory made it.
            resolvingProvider = factory->CreateItemProvider(SharedUnit(), &context.GetContext());
            providers.push_back(resolvingProvider.get());
            RunDry();
            // From here on the inventory's operations wait for the service; the start-up above ran
            // without that wait.
            inventoryStore->SetServing(true);

            // PathResolve walks these two levels with its path host1/vm1.
            ResolveSamples::AddTypes(hierarchy);
            hierarchy.AddChildren(ResolveSamples::kRoot, {ResolveSamples::HostKey(u"host1")});
            hierarchy.AddChildren(ResolveSamples::HostKey(u"host1"), {ResolveSamples::VmKey(u"vm1")});
        }

        ~World()
        {
            // The providers and add-ons end first, and the service then finishes what they left
            // queued while the core and the stores still exist. Letting go of the subscription can
            // queue more work, hence the second run.
            resolvingProvider.reset();
            factoryAddOn->Stop();
            for (Qarn::Zel::ItemProviderAddOn* addon : addons)
                addon->Stop();
            RunDry();
            subscription.reset();
            RunDry();
        }

        // Returns a value just so that it can serve as a member initializer, which turns the
        // asynchronizer on before core, the next member, is built.
        static bool EnableAsynchronizer(TestSupport::ScopedAsyncService& service)
        {
            service->SetAsynchronizerEnabled(true);
            return true;
        }

        // An empty composite and no options. ReentrantReport passes the same empty composite but
        // puts its option in the second unit.
        static Dml::ViewSpec All() { return Dml::ViewSpec(Share(Comp()), SharedUnit()); }

        // Runs queued work one piece at a time until RunOne reports that nothing is left, and
        // returns how many pieces ran. The test takes that count as the number of points where a
        // handle can be dropped. A service that keeps producing work stops at the bound and fails
        // the check instead of hanging.
        std::size_t RunDry()
        {
            std::size_t runs = 0;
            while (runs < kRunBound && service->RunOne())
                ++runs;
            EXPECT_LT(runs, kRunBound);
            return runs;
        }

        // Numbers start at 1 and are not reused within a World, so a preparation repeated for each
        // pass registers a new object. The constructor passes lastId itself to Registered, which
        // then merely assigns it the number it already has.
        std::uint32_t NextId() { return ++lastId; }

        TestSupport::ScopedAsyncService service;
        // Kept for the effect of its initializer; what matters is its place between service and
        // core.
        const bool asynchronizer;
        ServedCore core;
        const std::auto_ptr<Dml::ObjectRegistry> editor;
        const std::auto_ptr<Dml::PostOffice> office;
        CopyReader snapshot;
        std::auto_ptr<Dml::Subscription> subscription;
        const Host::Inventory inventory;
        // In front of the inventory's store once the providers have started.
        std::unique_ptr<TestSupport::ServedObjectStore> inventoryStore;
        Host::InventoryContext context;
        Host::LoaderProvider loaderProvider;
        Host::Registrar registrar;
        // Not owned; kept so that the destructor can stop them.
        std::vector<Qarn::Zel::ItemProviderAddOn*> addons;
        Qarn::Zel::ItemProviderFactoryAddOn* factoryAddOn = nullptr;
        std::auto_ptr<ItemProvider> resolvingProvider;
        // The provider add-ons' in their order, then the resolving one's.
        std::vector<ItemProvider*> providers;
        // Declared before selection, which is given a pointer to it and so has to be destroyed
        // first.
        TestSupport::RecordingSelection target;
        const std::auto_ptr<Qarn::Pvk::Selection> selection;
        TestSupport::ScriptedHierarchy hierarchy;
        std::uint32_t lastId = 0;
        // What preparations leave running.
        std::vector<boost::shared_ptr<void>> pending;
    };

    // Starts one call, with its arguments and outputs held in Call, and returns the handle that
    // the test lets go of.
    typedef std::function<JobPtr(World&, Call&)> Start;

    struct Operation
    {
        // The defaults describe the plain case: a held call ends without an error, and it takes at
        // least one run of the service to get there.
        Operation(const std::string& name, const std::function<void(World&)>& prepare, const Start& start,
            const std::vector<std::uint32_t>& result = {}, bool waits = false, bool inside = false)
            : name(name), prepare(prepare), start(start), result(result), waits(waits), inside(inside)
        {
        }

        std::string name;
        // Runs, service and all, before the operation starts.
        std::function<void(World&)> prepare;
        Start start;
        // The codes of the chain a held call ends with.
        std::vector<std::uint32_t> result;
        // Held, it waits until it is let go of.
        bool waits;
        // It completes inside its start: no drop lands while it runs.
        bool inside;
    };

    // GoogleTest finds this by argument-dependent lookup and prints the name in place of the
    // object's raw bytes.
    void PrintTo(const Operation& operation, std::ostream* out) { *out << operation.name; }

    // Registers an object for the operation to change, waiting for it.
    std::function<void(World&)> Registered(std::uint32_t& id)
    {
        // The ID is captured by reference and written when the preparation runs, so the variable
        // must outlive the returned function.
        return [&id](World& world) {
            id = world.NextId();
            const UnitPtr object = Object(id, 0, 1);
            TestSupport::RecordingHandler registered;
            const JobPtr job = world.editor->Register(*object, registered);
            // Completes the registration while the handler and the job, both locals, still exist.
            world.RunDry();
            EXPECT_TRUE(registered.IsCompleted());
        };
    }

    // Starts registering an object and leaves it running, so that the change
    // reaches a read that already waits.
    void Registering(World& world)
    {
        // Holds together what a running registration refers to. The job is the last member and so
        // is let go of first, before the handler and the object.
        struct Pending
        {
            UnitPtr object;
            TestSupport::RecordingHandler handler;
            JobPtr job;
        };
        const boost::shared_ptr<Pending> pending(new Pending);
        pending->object = Object(world.NextId(), 0, 1);
        // There is no RunDry here, so the registration is left for the runs that the test itself
        // makes and counts.
        pending->job = world.editor->Register(*pending->object, pending->handler);
        // World keeps this until its own end, so the registration is not cancelled by a lost
        // handle in the middle of a pass. The shared pointer to void still destroys it as a
        // Pending.
        world.pending.push_back(pending);
    }

    std::vector<Operation> DataOperations()
    {
        // The object the last preparation registered.
        static std::uint32_t prepared = 0;
        // The variable above is static because these functions run after this one has returned.
        // Update and Unregister share it, and each preparation overwrites it just before the
        // operation reads it.
        return {
            {"Report", nullptr,
                [](World& world, Call& call) { return world.office->Report(World::All(), call.reader, call.handler); }},
            {"ReentrantReport", nullptr,
                [](World& world, Call& call) {
                    UnitPtr options = Comp();
                    UnitPtr on = Val(true);
                    Por::Util::AddProperty(*options, "ReentrantNotifications", on, Factory());
                    return world.office->Report(
                        Dml::ViewSpec(Share(Comp()), Share(options)), call.reader, call.handler);
                }},
            {"Subscribe", nullptr,
                [](World& world, Call& call) {
                    return world.office->Subscribe(World::All(), call.reader, call.subscription, call.handler);
                }},
            {"ReadWaiting", nullptr,
                [](World& world, Call& call) { return world.subscription->Read(call.changes, call.handler); }, {},
                true},
            {"ReadAChange", Registering,
                [](World& world, Call& call) { return world.subscription->Read(call.changes, call.handler); }},
            {"Register", nullptr,
                [](World& world, Call& call) {
                    call.units.push_back(Object(world.NextId(), 0, 1));
                    return world.editor->Register(*call.units.back(), call.handler);
                }},
            {"Update", Registered(prepared),
                [](World& world, Call& call) {
                    call.units.push_back(Key(prepared));
                    call.units.push_back(Patch(prepared, 1, 2));
                    return world.editor->Update(*call.units[0], *call.units[1], call.handler);
                }},
            {"Unregister", Registered(prepared),
                [](World& world, Call& call) {
                    call.units.push_back(Key(prepared));
                    return world.editor->Unregister(*call.units.back(), call.handler);
                }},
        };
    }

    // Each provider add-on with a key whose children it serves and a key it
    // serves, from the inventory fixture; no parent stands for its root key.
    struct Served
    {
        // Prefix of the operation's name, and what ProviderOperations tests to single out Disks
        // and Resolving.
        const char* addon;
        ItemKey parent;
        ItemKey item;
    };

    // The order matters: entry i is run against providers[i] of World, so the seven add-ons come
    // in registrar order and the resolving provider last. The keys have to match the inventory
    // fixture.
    std::vector<Served> ServedKeys()
    {
        // An empty key serves as a mark, since the real root key comes from an inventory that is
        // read only when a World is made.
        const ItemKey root;
        const ItemKey allMachines(u"715B0624-FA27-46e5-A2E0-2D30B797775A", "vok::vm::all_machines");
        const ItemKey hostsAndClusters(u"3DEE1443-C0EA-4607-832E-29F80D1AA38F", "vok::vm::hosts_and_clusters");
        const ItemKey workstations(u"0A5C51B9-8BF4-4FF0-840C-753E0E12F6E7", "vok::vm::workstations");
        const ItemKey cluster(u"11111111-1111-4111-8111-111111111111", "vok::vm::cluster");
        // Used twice, as the parent of a disk and as the parent of a disk view.
        const ItemKey diskMachine(u"55555555-5555-4555-8555-555555555555", "vok::vm::machine");
        return {
            {"Folders", root, allMachines},
            {"Machines", allMachines, ItemKey(u"44444444-4444-4444-8444-444444444444", "vok::vm::machine")},
            {"Servers", hostsAndClusters, ItemKey(u"33333333-3333-4333-8333-333333333333", "vok::vm::server")},
            {"Hosts", cluster, ItemKey(u"22222222-2222-4222-8222-222222222222", "vok::vm::host")},
            {"Workstations", workstations, ItemKey(u"66666666-6666-4666-8666-666666666666", "vok::vm::workstation")},
            {"Clusters", hostsAndClusters, cluster},
            {"Disks", diskMachine, ItemKey(u"Диск%201@55555555-5555-4555-8555-555555555555", "vok::vm::disk")},
            {"Resolving", diskMachine,
                ItemKey(u"55555555-5555-4555-8555-555555555555/C:", HumanResolving::Virtual::kDiskViewTypeId)},
        };
    }

    std::vector<Operation> ProviderOperations()
    {
        // Takes the provider and the keys as arguments, so the six calls below are written once
        // and paired with all eight entries, giving 48 operations.
        typedef std::function<JobPtr(const ItemProvider&, const Served&, Call&)> ProviderCall;
        const SharedUnit none;
        const struct
        {
            const char* name;
            ProviderCall call;
        } calls[] = {
            {"ReportProvidedTypes",
                [](const ItemProvider& provider, const Served&, Call& call) {
                    return provider.ReportProvidedTypes(call.types, call.handler);
                }},
            {"ResolveItem",
                [none](const ItemProvider& provider, const Served& served, Call& call) {
                    return provider.ResolveItem(served.item, none, call.consumer, call.handler);
                }},
            {"SubscribeOnItem",
                [none](const ItemProvider& provider, const Served& served, Call& call) {
                    return provider.SubscribeOnItem(
                        served.item, none, call.consumer, call.itemSubscription, call.handler);
                }},
            {"FindChild",
                [none](const ItemProvider& provider, const Served& served, Call& call) {
                    return provider.FindChild(served.parent, served.item.LocalID, none, call.consumer, call.handler);
                }},
            {"ReportChildren",
                [none](const ItemProvider& provider, const Served& served, Call& call) {
                    return provider.ReportChildren(served.parent, none, call.consumer, call.handler);
                }},
            {"SubscribeOnChildren",
                [none](const ItemProvider& provider, const Served& served, Call& call) {
                    return provider.SubscribeOnChildren(
                        served.parent, none, call.consumer, call.itemSubscription, call.handler);
                }},
        };
        std::vector<Operation> operations;
        const std::vector<Served> served = ServedKeys();
        for (std::size_t i = 0; i < served.size(); ++i)
        {
            for (const auto& c : calls)
            {
                // Both are copied and then captured by value, because served and calls are locals
                // that are gone by the time a test runs.
                const Served keys = served[i];
                const ProviderCall call = c.call;
                // The resolving provider resolves items and reports its types;
                // the rest it refuses at once.
                const std::string addon(keys.addon);
                const std::string name(c.name);
                // True for four of Resolving's six calls. Their handlers must end with
                // kUnsupportedCode, while the other provider operations are expected to end with
                // an empty chain.
                const bool refused = addon == "Resolving" && name != "ResolveItem" && name != "ReportProvidedTypes";
                // Types are reported inside the call, and the providers over
                // an item-set engine answer from the engine's own memory
                // store; only the disk provider's lookups and the resolving
                // provider's resolves wait for the service.
                const bool inside = name == "ReportProvidedTypes" || (addon != "Disks" && addon != "Resolving") ||
                    (addon == "Resolving" && name != "ResolveItem");
                // Six of these operations are not inside: the five Disks calls other than
                // ReportProvidedTypes, and ResolvingResolveItem. The name joins both parts, as in
                // DisksFindChild.
                operations.push_back({std::string(keys.addon) + c.name, nullptr,
                    [i, keys, call](World& world, Call& into) {
                        // The captured keys are const inside this lambda, so the root key is
                        // filled into a copy.
                        Served at = keys;
                        // World exists by now, so the empty mark can give way to the fixture's
                        // root key.
                        if (at.parent == ItemKey())
                            at.parent = world.inventory.GetRootKey();
                        return call(*world.providers[i], at, into);
                    },
                    refused ? std::vector<std::uint32_t>{kUnsupportedCode} : std::vector<std::uint32_t>(), false,
                    inside});
            }
        }
        return operations;
    }

    std::vector<Operation> OtherOperations()
    {
        return {
            {"Include", nullptr,
                [](World& world, Call& call) {
                    return world.selection->Include(
                        ItemKey(u"44444444-4444-4444-8444-444444444444", "vok::vm::machine"), SharedUnit(),
                        call.handler);
                }},
            {"PathResolve", nullptr,
                [](World& world, Call& call) {
                    return Qarn::Human::StartResolveInitiatingJob(u"host1/vm1", ResolveSamples::Query(), call.delivered,
                        ResolveSamples::Info(ResolveSamples::kHostRoots), world.hierarchy, call.handler);
                }},
            {"ExecuteWork", nullptr,
                [](World& world, Call& call) {
                    // Work that returns an empty error, so a held call ends with an empty chain;
                    // the job still waits for the service to run it.
                    struct Succeed
                    {
                        Common::Error operator()() const { return Common::Error(); }
                    };
                    std::auto_ptr<Async::Work> work(new Async::WorkAdaptor<Succeed>(Succeed()));
                    return Async::ExecuteWork(world.service.Get(), work, call.handler);
                }},
        };
    }

    std::vector<Operation> AllOperations()
    {
        // Eight data operations, 48 provider operations and three others make 59 test cases.
        std::vector<Operation> all = DataOperations();
        for (const std::vector<Operation>& more : {ProviderOperations(), OtherOperations()})
            all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    class DroppedHandlesTest : public testing::TestWithParam<Operation>
    {
    };

    // Searches the whole chain, because the wanted code may be wrapped in another error.
    bool HoldsCode(const Common::Error& chain, std::uint32_t code)
    {
        const std::vector<std::uint32_t> codes = TestSupport::ChainCodes(chain);
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }

    // Runs the operation once with its handle held, to learn how many service runs it takes and
    // how it ends, and then once for each drop point. If the held call took 3 runs, four passes
    // follow, letting go after 0, 1, 2 and 3 runs. All passes share one World, so state left by
    // one is carried into the next.
    TEST_P(DroppedHandlesTest, LettingGoAtEachStopOfTheServiceCompletesTheHandlerOnce)
    {
        const Operation& operation = GetParam();
        World world;
        if (operation.prepare)
            operation.prepare(world);
        std::size_t stops = 0;
        std::vector<std::uint32_t> heldChain;
        {
            Call held;
            JobPtr job = operation.start(world, held);
            // A call that completes inside its start needs no runs; stops is then 0 and a single
            // drop pass follows.
            stops = world.RunDry();
            if (operation.waits)
            {
                EXPECT_FALSE(held.handler.IsCompleted());
            }
            else
            {
                EXPECT_EQ(held.handler.GetCount(), 1);
            }
            // Letting go after completion must not complete the handler again. For a waiting read
            // this is what ends it, with the cancel code in its chain.
            job.reset();
            world.RunDry();
            // GetResult is meaningful only after completion, so a wrong count ends the test here
            // instead of reading on.
            ASSERT_EQ(held.handler.GetCount(), 1);
            heldChain = TestSupport::ChainCodes(held.handler.GetResult());
            if (operation.waits)
            {
                EXPECT_TRUE(HoldsCode(held.handler.GetResult(), Async::kCancelledCode));
            }
            else
            {
                EXPECT_EQ(heldChain, operation.result);
            }
        }
        std::size_t droppedRunning = 0;
        // The bound is inclusive, so the last pass lets go after as many runs as the held call
        // needed in full.
        for (std::size_t stop = 0; stop <= stops; ++stop)
        {
            SCOPED_TRACE("let go after " + std::to_string(stop) + " runs");
            // Prepared anew for each pass, since an operation can use up its object, as Unregister
            // does.
            if (operation.prepare)
                operation.prepare(world);
            Call call;
            JobPtr job = operation.start(world, call);
            // The loop also ends early when the queue is empty before the wanted number of runs is
            // reached.
            for (std::size_t run = 0; run < stop && world.service->RunOne(); ++run)
            {
            }
            // Counts the passes where the drop came while the handler was still open; the check at
            // the end needs at least one.
            if (!call.handler.IsCompleted())
                ++droppedRunning;
            job.reset();
            // The remaining work runs without a handle but with Call still alive, so that a second
            // completion would show up in the count.
            world.RunDry();
            ASSERT_EQ(call.handler.GetCount(), 1);
            const Common::Error& result = call.handler.GetResult();
            // Two endings are allowed: a chain that holds the cancel code, or exactly the chain
            // that the held call ended with.
            if (!HoldsCode(result, Async::kCancelledCode))
            {
                EXPECT_EQ(TestSupport::ChainCodes(result), heldChain) << "a cancel that came too late";
            }
        }
        if (operation.inside)
        {
            // A failure here means that an operation marked as inside now waits for the service,
            // so its mark has to be cleared for its drops to be checked.
            EXPECT_EQ(stops, 0U);
        }
        else
        {
            // Without this check the test would pass even if each call had finished before its
            // handle was dropped.
            EXPECT_GT(droppedRunning, 0U) << "no drop landed while the job still ran";
        }
    }

    // The operation's name becomes part of the test's name, so names must be unique and made of
    // letters, digits and underscores.
    INSTANTIATE_TEST_SUITE_P(EveryOperation, DroppedHandlesTest, testing::ValuesIn(AllOperations()),
        [](const testing::TestParamInfo<Operation>& info) { return info.param.name; });
}
