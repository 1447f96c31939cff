#include "providers/kinds/InstanceItemProviderAddOn.h"
#include "providers/kinds/InstanceKinds.h"

#include "cluster/InstanceFixtures.h"
#include "common/Guid.h"
#include "core/ComponentLocator.h"
#include "core/Errors.h"
#include "providers/base/InventoryConstants.h"
#include "standins/EventManager.h"
#include "standins/HostContext.h"
#include "standins/InstanceManagers.h"
#include "standins/UnitFactoryProvider.h"
#include "support/AsyncDoubles.h"
#include "support/BoundedWait.h"
#include "support/CountingUnitFactory.h"
#include "support/ErrorCode.h"
#include "support/ItemStoreFixture.h"
#include "support/RecordingItemConsumers.h"
#include "support/ScopedAsyncService.h"
#include "support/TraceCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace
{
    using namespace InstanceFixtures;
    using Qarn::Pvk::InstanceItemProviderAddOn;
    using Qarn::Zel::ItemKey;
    using Qarn::Zel::ItemProvider;
    using Qarn::Zel::ItemProviderAddOn;
    using TestSupport::CatalogueMessageIs;
    using TestSupport::ErrorIs;

    // The flag picks the mode: true for the centralized instance manager, false for the managed
    // one.
    typedef void (*Factory)(std::auto_ptr<Core::Addon>&, bool);

    // The texts differ only in the component id, which tells a test which lookup failed: 129 is
    // the managed instance manager and 132 the event manager.
    const Common::WString kMissing129 = u"Не найден компонент с идентификатором \"129\".";
    const Common::WString kMissing132 = u"Не найден компонент с идентификатором \"132\".";

    // A host whose components the test adds one by one; the inventory is
    // shared by both instance managers.
    struct Host
    {
        // Every host offers a post office, which the machines add-on needs.
        explicit Host(bool withPostOffice = true)
        {
            if (withPostOffice)
                context
                    .Add(ComponentManagement::kPostOfficeComponentId,
                        std::unique_ptr<::Host::Component>(new ::Host::Component))
                    .Offer<Dml::PostOffice>(&store.GetPostOffice());
        }

        // The store and the inventory come before the context, so they are still there when the
        // context destroys the components that refer to them.
        TestSupport::ItemStoreFixture store;
        ::Host::InstanceInventory inventory;
        ::Host::HostContext context;
        TestSupport::CountingUnitFactory factory;
        ::Host::InstanceManager* managed = nullptr;
        ::Host::CentralizedInstanceManager* centralized = nullptr;
        ::Host::EventManager* events = nullptr;

        // The context owns the component and the host keeps a plain pointer to it, null until this
        // call, through which tests read calls and inject failures. Returning the host allows the
        // calls to be chained.
        Host& WithManaged()
        {
            managed = &context.Add(
                ComponentManagement::kInstanceManagerComponentId, std::make_unique<::Host::InstanceManager>(inventory));
            return *this;
        }
        Host& WithCentralized()
        {
            centralized = &context.Add(ComponentManagement::kCentralizedInstanceManagerComponentId,
                std::make_unique<::Host::CentralizedInstanceManager>(inventory));
            return *this;
        }
        Host& WithEvents()
        {
            events =
                &context.Add(ComponentManagement::kEventManagerComponentId, std::make_unique<::Host::EventManager>());
            return *this;
        }
        // Keeps no pointer to the provider component, because tests read the counts from the
        // host's own factory.
        Host& WithFactory()
        {
            context.Add(ComponentManagement::kUnitFactoryProviderComponentId,
                std::make_unique<::Host::UnitFactoryProvider>(factory));
            return *this;
        }
    };

    // Owns one add-on for a test. The kind pointer is a typed view of the same object and is valid
    // only as long as the add-on lives.
    struct Made
    {
        std::auto_ptr<Core::Addon> addon;
        InstanceItemProviderAddOn* kind = nullptr;

        ItemProviderAddOn& Interface()
        {
            // The name passed to Cast and the type of the static_cast must agree, as nothing else
            // checks the conversion.
            return *static_cast<ItemProviderAddOn*>(addon->Cast(typeid(ItemProviderAddOn*).name()));
        }

        Common::Error Start(Host& host, ItemProvider*& provider) { return Interface().Start(&host.context, provider); }
        Common::Error Start(Host& host)
        {
            ItemProvider* provider = nullptr;
            const Common::Error error = Start(host, provider);
            // A successful start must hand out a provider and a failed one must leave the pointer
            // null; any test using this overload checks that as well.
            EXPECT_EQ(error.IsEmpty(), provider != nullptr);
            return error;
        }
    };

    std::unique_ptr<Made> Make(Factory factory, bool centralized)
    {
        std::unique_ptr<Made> made(new Made);
        factory(made->addon, centralized);
        // Gives null if the factory made an add-on of some other class.
        made->kind = dynamic_cast<InstanceItemProviderAddOn*>(made->addon.get());
        return made;
    }

    const Common::WString kMachinesStarted = u"\"Pvk::VirtualMachinesProviderAddOn\" запущен.";
    const Common::WString kMachinesStopped = u"\"Pvk::VirtualMachinesProviderAddOn\" остановлен.";

    // Besides collecting the texts, checks that the lines share one level, family and index. A
    // mismatch is reported without stopping, so the caller still gets the whole list to compare.
    std::vector<Common::WString> Texts(const std::vector<TestSupport::CapturedTrace>& lines)
    {
        std::vector<Common::WString> texts;
        for (const auto& line : lines)
        {
            EXPECT_EQ(line.level, 2);
            EXPECT_EQ(line.family, 0x124U);
            EXPECT_EQ(line.index, 0U);
            texts.push_back(line.text);
        }
        return texts;
    }

    TEST(InstanceItemProviderAddOnTest, OnlyTheManagerOfTheModeIsLookedUp)
    {
        // Declared first and so destroyed last, after the hosts and add-ons of the test.
        TestSupport::ScopedAsyncService service(::Host::ExecutionService::Mode::ThreadPool);
        Host host;
        // The host has neither 129 nor 132, so the two modes must fail at different lookups.
        host.WithCentralized().WithFactory();
        host.inventory.Add(MakeInstance(1, 4, {}));
        TestSupport::TraceCapture capture;

        const std::unique_ptr<Made> managed = Make(Qarn::Pvk::CreateVirtualMachinesProviderAddOn, false);
        EXPECT_THAT(managed->Start(host), ErrorIs(0xAC0002, CatalogueMessageIs(kMissing129)));

        const std::unique_ptr<Made> centralized = Make(Qarn::Pvk::CreateVirtualMachinesProviderAddOn, true);
        // The centralized manager is found, so this start gets one step further and fails at the
        // event manager instead.
        EXPECT_THAT(centralized->Start(host), ErrorIs(0xAC0002, CatalogueMessageIs(kMissing132)));
        // The instances are not queried before the event manager is found, and neither failed
        // start has written a trace line.
        EXPECT_TRUE(host.centralized->GetCalls().empty());
        EXPECT_TRUE(capture.Take().empty());

        host.WithEvents();
        EXPECT_TRUE(centralized->Start(host).IsEmpty());
        EXPECT_FALSE(host.centralized->GetCalls().empty()); // the provider selects through 177
        EXPECT_EQ(host.events->GetSubscribeCount(), 1U);
        // The managed add-on still fails although a centralized manager is present: there is no
        // fallback from one mode to the other.
        EXPECT_THAT(managed->Start(host), ErrorIs(0xAC0002, CatalogueMessageIs(kMissing129)));
        EXPECT_THAT(Texts(capture.Take()), testing::ElementsAre(kMachinesStarted));
        centralized->Interface().Stop();
        // This add-on never started successfully; Stop is allowed on it all the same.
        managed->Interface().Stop();
    }

    TEST(InstanceItemProviderAddOnTest, AStartFailingAfterTheAccessorKeepsIt)
    {
        TestSupport::ScopedAsyncService service(::Host::ExecutionService::Mode::ThreadPool);
        // Declared before the add-on, so the manager behind the accessor that the add-on keeps
        // outlives it.
        Host first;
        first.WithManaged().WithFactory();
        first.inventory.Add(MakeInstance(1, 4, {}));
        const std::unique_ptr<Made> made = Make(Qarn::Pvk::CreateVirtualMachinesProviderAddOn, false);
        TestSupport::TraceCapture capture;

        // The lookup of 129 succeeds and the accessor is built over it; the start then fails
        // because 132 is missing.
        EXPECT_THAT(made->Start(first), ErrorIs(0xAC0002, CatalogueMessageIs(kMissing132)));
        EXPECT_TRUE(first.managed->GetCalls().empty());

        // The second host has no 129: the accessor over the first one's is
        // used, not built again.
        Host second;
        second.WithEvents();
        EXPECT_TRUE(made->Start(second).IsEmpty());
        // The calls land on the first host's manager although the second host was passed to the
        // start.
        EXPECT_FALSE(first.managed->GetCalls().empty());
        EXPECT_THAT(Texts(capture.Take()), testing::ElementsAre(kMachinesStarted));

        // Stop releases it: the next start needs a 129 again.
        made->Interface().Stop();
        // The same host was enough a moment ago. The error now names 129, which shows that the
        // accessor is gone.
        EXPECT_THAT(made->Start(second), ErrorIs(0xAC0002, CatalogueMessageIs(kMissing129)));
        EXPECT_THAT(Texts(capture.Take()), testing::ElementsAre(kMachinesStopped));
    }

    // The machines add-on finds the post office only after its instance
    // provider is built and its start line written.
    TEST(InstanceItemProviderAddOnTest, MachinesWithoutAPostOfficeTraceTheStartAndFail)
    {
        TestSupport::ScopedAsyncService service(::Host::ExecutionService::Mode::ThreadPool);
        // Everything but the post office is offered, so the earlier steps of the start succeed.
        Host without272(false);
        without272.WithManaged().WithEvents().WithFactory();
        without272.inventory.Add(MakeInstance(1, 4, {}));
        const std::unique_ptr<Made> made = Make(Qarn::Pvk::CreateVirtualMachinesProviderAddOn, false);
        TestSupport::TraceCapture capture;

        EXPECT_THAT(made->Start(without272),
            ErrorIs(Core::kPostOfficeMissingCode, CatalogueMessageIs(Common::Msg::DataManagementLayerMissing)));
        // The start line stands although the start failed, so this line alone does not prove a
        // successful start.
        EXPECT_THAT(Texts(capture.Take()), testing::ElementsAre(kMachinesStarted));
        // The failed start's provider is gone with its subscription.
        EXPECT_EQ(without272.events->GetSubscribeCount(), without272.events->GetUnsubscribeCount());

        // The retry reads the instances through the accessor already built.
        Host with272;
        with272.WithEvents();
        EXPECT_TRUE(made->Start(with272).IsEmpty());
        // A second start line is written because the failed start's provider was dropped and a new
        // one had to be built.
        EXPECT_THAT(Texts(capture.Take()), testing::ElementsAre(kMachinesStarted));
        made->Interface().Stop();
    }

    TEST(InstanceItemProviderAddOnTest, AFailingQueryFailsTheStartAndKeepsTheAccessor)
    {
        TestSupport::ScopedAsyncService service(::Host::ExecutionService::Mode::ThreadPool);
        Host host;
        host.WithManaged().WithEvents().WithFactory();
        host.inventory.Add(MakeInstance(1, 4, {}));
        // The second number is the code that ErrorIs compares; it must come back from the start in
        // place of a code of the add-on's own.
        const Common::Error failure(0x1234, 0x7E57, "host failure");
        host.managed->FailOn("GetAllInstanceIds", failure);
        const std::unique_ptr<Made> made = Make(Qarn::Pvk::CreateVirtualMachinesProviderAddOn, false);
        TestSupport::TraceCapture capture;

        EXPECT_THAT(made->Start(host), ErrorIs(0x7E57));
        // The query runs before the start line is written, so a failing one leaves no trace.
        EXPECT_TRUE(capture.Take().empty());

        // An empty error ends the injected failure. The retry goes through this same manager, as
        // the other host has none, and would fail again without this line.
        host.managed->FailOn("GetAllInstanceIds", Common::Error());
        Host without129;
        without129.WithEvents();
        EXPECT_TRUE(made->Start(without129).IsEmpty());
        EXPECT_THAT(Texts(capture.Take()), testing::ElementsAre(kMachinesStarted));
        made->Interface().Stop();
    }

    TEST(InstanceItemProviderAddOnTest, OneStartLineForTwoStartsAndAStopLineWithoutStart)
    {
        TestSupport::ScopedAsyncService service(::Host::ExecutionService::Mode::ThreadPool);
        Host host;
        host.WithManaged().WithEvents().WithFactory();
        const std::unique_ptr<Made> made = Make(Qarn::Pvk::CreateVirtualMachinesProviderAddOn, false);
        TestSupport::TraceCapture capture;

        // Stop writes its line even when nothing was started.
        made->Interface().Stop();
        EXPECT_THAT(Texts(capture.Take()), testing::ElementsAre(kMachinesStopped));

        ItemProvider* first = nullptr;
        ItemProvider* second = nullptr;
        // The inventory is empty here: a start needs no instances to succeed.
        ASSERT_TRUE(made->Start(host, first).IsEmpty());
        ASSERT_TRUE(made->Start(host, second).IsEmpty());
        // The second start returns the provider that already runs, without another subscription or
        // start line.
        EXPECT_EQ(first, second);
        EXPECT_EQ(host.events->GetSubscribeCount(), 1U);
        made->Interface().Stop();
        EXPECT_THAT(Texts(capture.Take()), testing::ElementsAre(kMachinesStarted, kMachinesStopped));
    }

    TEST(InstanceItemProviderAddOnTest, TheUnitFactoryOfTheLastStartStaysAfterStop)
    {
        TestSupport::ScopedAsyncService service(::Host::ExecutionService::Mode::ThreadPool);
        Host host;
        host.WithManaged().WithEvents().WithFactory();
        const std::unique_ptr<Made> made = Make(Qarn::Pvk::CreateVirtualMachinesProviderAddOn, false);

        ASSERT_TRUE(made->Start(host).IsEmpty());
        EXPECT_GT(host.factory.made.load(), 0U); // the provided type was built with it
        made->Interface().Stop();

        // The start has already raised the counter, so only growth from this point shows that the
        // host's factory is still in use after Stop.
        std::size_t before = host.factory.made.load();
        // Called on the concrete class through kind, outside the start and stop sequence.
        made->kind->CreateTypeExtensions();
        EXPECT_GT(host.factory.made.load(), before);

        // A start that fails at once takes the factory of its host all the
        // same: here the default one.
        Host bare;
        // The bare host offers only a post office, so the start fails at its first instance
        // manager lookup. The factory has been exchanged by then.
        EXPECT_THAT(made->Start(bare), ErrorIs(0xAC0002, CatalogueMessageIs(kMissing129)));
        before = host.factory.made.load();
        made->kind->CreateTypeExtensions();
        // An unchanged count means that the units now come from another factory.
        EXPECT_EQ(host.factory.made.load(), before);
    }

    TEST(InstanceItemProviderAddOnTest, DestroyingAStartedAddOnWithoutStop)
    {
        TestSupport::ScopedAsyncService service(::Host::ExecutionService::Mode::ThreadPool);
        Host host;
        host.WithManaged().WithEvents().WithFactory();
        host.inventory.Add(MakeInstance(1, 4, {}));
        // The five kinds share one host, so the subscription counts add up over the loop.
        for (const Factory factory : {Qarn::Pvk::CreateVirtualClustersProviderAddOn,
                 Qarn::Pvk::CreateVirtualMachinesProviderAddOn, Qarn::Pvk::CreateVirtualServersProviderAddOn,
                 Qarn::Pvk::CreateVirtualHostsProviderAddOn, Qarn::Pvk::CreateVirtualWorkstationsProviderAddOn})
        {
            std::unique_ptr<Made> made = Make(factory, false);
            ASSERT_TRUE(made->Start(host).IsEmpty());
            // Deleting the add-on must give up its subscription by itself, since Stop was not
            // called.
            made.reset();
        }
        EXPECT_EQ(host.events->GetSubscribeCount(), 5U);
        EXPECT_EQ(host.events->GetUnsubscribeCount(), 5U);
        // Equal counts alone would not show which subscriptions were ended; the empty list does.
        EXPECT_TRUE(host.events->GetSubscriptions().empty());
    }

    // End to end: what each kind serves under each parent key.

    std::vector<Common::WString> ChildIds(ItemProvider& provider, const ItemKey& parent)
    {
        // The provider writes into these locals by reference, so the wait below must see the
        // completion before the function returns.
        TestSupport::RecordingItemConsumer consumer;
        TestSupport::RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job =
            provider.ReportChildren(parent, boost::shared_ptr<const Por::View::Unit>(), consumer, handler);
        EXPECT_TRUE(handler.WaitForCompletion());
        EXPECT_TRUE(handler.GetResult().Succeeded());
        std::vector<Common::WString> ids;
        for (const auto& item : consumer.GetItems())
            ids.push_back(item->Key().LocalID);
        // Sorted because the order in which items arrive is not part of what is compared.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::vector<Common::WString> IdTexts(std::initializer_list<std::uint32_t> numbers)
    {
        std::vector<Common::WString> ids;
        for (std::uint32_t number : numbers)
            ids.push_back(Common::GuidToWideString(Id(number)));
        // Sorts the id texts and not the numbers, in the same way as ChildIds, so the two lists
        // can be compared directly.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    void AddInventory(::Host::InstanceInventory& inventory)
    {
        // Machines.
        inventory.Add(MakeInstance(1, 4, {{u"Type", u"vmwesx"}, {u"VirtualCluster", u"C1"}, {u"Server", u"S1"}}));
        // Instance 2 separates the modes: it is listed under server S2 in both, but under cluster
        // C2 only in centralized mode.
        inventory.Add(MakeInstance(2, 4, {{u"Type", u"mshyperv"}, {u"Server", u"S2"}, {u"VirtualCluster", u"C2"}}));
        // Has no Type and is listed under both S1 and C1. Instance 1 names the same server and
        // cluster but is a "vmwesx" one, and is expected under C1 only.
        inventory.Add(MakeInstance(3, 4, {{u"Server", u"S1"}, {u"VirtualCluster", u"C1"}}));
        // Servers.
        inventory.Add(MakeInstance(4, 5, {{u"Type", u"vmwesx"}, {u"VirtualCluster", u"C1"}}));
        // Appears twice: among the servers of the hosts and clusters group and as a host under C2.
        // Instance 4, also in a cluster, is expected only as a host.
        inventory.Add(MakeInstance(5, 5, {{u"Type", u"mshyperv"}, {u"VirtualCluster", u"C2"}}));
        // Without a cluster it is a server of the group and no host.
        inventory.Add(MakeInstance(6, 5, {{u"Type", u"vmwesx"}}));
        // Expected in none of the lists below, which shows that its type is left out by the
        // servers, hosts and workstations.
        inventory.Add(MakeInstance(10, 5, {{u"Type", u"vmwgsx"}}));
        // Clusters and a workstation.
        inventory.Add(MakeInstance(7, 7, {{u"Type", u"vmwesx"}}));
        // This cluster is expected only in centralized mode, while instance 7 is expected in both.
        inventory.Add(MakeInstance(8, 7, {{u"Type", u"mshyperv"}}));
        // Stored with the same number 5 as the servers; its type makes it a workstation and keeps
        // it out of the server list.
        inventory.Add(MakeInstance(9, 5, {{u"Type", u"kvm"}}));
    }

    const ItemKey kAll = Qarn::Pvk::GetAllMachinesGroupKey();
    const ItemKey kHostsAndClusters = Qarn::Pvk::GetHostsAndClustersGroupKey();
    const ItemKey kWorkstations = Qarn::Pvk::GetWorkstationsGroupKey();
    // The ids of these four keys repeat the Server and VirtualCluster values used in AddInventory;
    // a parent is matched to its children by them.
    const ItemKey kS1(u"S1", "vok::vm::server");
    const ItemKey kS2(u"S2", "vok::vm::server");
    const ItemKey kC1(u"C1", "vok::vm::cluster");
    const ItemKey kC2(u"C2", "vok::vm::cluster");

    TEST(InstanceItemProviderAddOnTest, EachKindServesItsInstancesUnderTheirParents)
    {
        struct Expected
        {
            ItemKey parent;
            std::vector<Common::WString> managed;
            std::vector<Common::WString> centralized;
        };
        // The first parent of a case must have a list that is not empty in both modes. The wait
        // below uses it, and an empty list would match before any item had arrived.
        const struct
        {
            const char* name;
            Factory factory;
            const char* typeId;
            std::vector<Expected> children;
        } cases[] = {
            {"machines", Qarn::Pvk::CreateVirtualMachinesProviderAddOn, "vok::vm::machine",
                {{kAll, IdTexts({1, 2, 3}), IdTexts({1, 2, 3})}, {kS1, IdTexts({3}), IdTexts({3})},
                    {kS2, IdTexts({2}), IdTexts({2})}, {kC1, IdTexts({1, 3}), IdTexts({1, 3})},
                    {kC2, IdTexts({}), IdTexts({2})}, {kHostsAndClusters, IdTexts({}), IdTexts({})}}},
            {"servers", Qarn::Pvk::CreateVirtualServersProviderAddOn, "vok::vm::server",
                {{kHostsAndClusters, IdTexts({5, 6}), IdTexts({5, 6})}, {kC1, IdTexts({}), IdTexts({})}}},
            {"hosts", Qarn::Pvk::CreateVirtualHostsProviderAddOn, "vok::vm::host",
                {{kC1, IdTexts({4}), IdTexts({4})}, {kC2, IdTexts({5}), IdTexts({5})},
                    {kHostsAndClusters, IdTexts({}), IdTexts({})}}},
            {"clusters", Qarn::Pvk::CreateVirtualClustersProviderAddOn, "vok::vm::cluster",
                {{kHostsAndClusters, IdTexts({7}), IdTexts({7, 8})}}},
            {"workstations", Qarn::Pvk::CreateVirtualWorkstationsProviderAddOn, "vok::vm::workstation",
                {{kWorkstations, IdTexts({9}), IdTexts({9})}}},
        };
        TestSupport::ScopedAsyncService service(::Host::ExecutionService::Mode::ThreadPool);
        Host host;
        // Both instance managers are present, so the flag given to Make alone decides which one is
        // read.
        host.WithManaged().WithCentralized().WithEvents().WithFactory();
        AddInventory(host.inventory);
        for (const auto& c : cases)
        {
            for (const bool centralized : {false, true})
            {
                SCOPED_TRACE(std::string(c.name) + (centralized ? " centralized" : " managed"));
                // Each of the ten passes uses a fresh add-on on the shared host and stops it at
                // the end, so nothing kept by one pass reaches the next.
                const std::unique_ptr<Made> made = Make(c.factory, centralized);
                ItemProvider* provider = nullptr;
                ASSERT_TRUE(made->Start(host, provider).IsEmpty());

                TestSupport::RecordingTypeProcessor processor;
                TestSupport::RecordingHandler handler;
                const boost::shared_ptr<Async::Job> job = provider->ReportProvidedTypes(processor, handler);
                // Ends the test on a timeout, since the recorded types would mean nothing before
                // completion.
                ASSERT_TRUE(handler.WaitForCompletion());
                EXPECT_THAT(processor.IDs(), testing::ElementsAre(c.typeId));

                // The items are written while the start returns; the first
                // parent's whole list shows they all arrived.
                const Expected& first = c.children.front();
                const std::vector<Common::WString>& firstIds = centralized ? first.centralized : first.managed;
                // The result is not used: if the items do not arrive in time, the comparisons
                // below fail and show the ids that were found.
                TestSupport::WaitUntil(
                    std::chrono::seconds(5), [&] { return ChildIds(*provider, first.parent) == firstIds; });
                for (const Expected& expected : c.children)
                {
                    // The id is narrowed character by character, only to name the parent in a
                    // failure message.
                    SCOPED_TRACE(std::string(expected.parent.LocalID.begin(), expected.parent.LocalID.end()) + " " +
                        expected.parent.ItemType);
                    EXPECT_EQ(
                        ChildIds(*provider, expected.parent), centralized ? expected.centralized : expected.managed);
                }
                made->Interface().Stop();
            }
        }
    }
}
