#include "providers/DiskProviderFixtures.h"

#include "items/ItemProviderAddOn.h"
#include "providers/disks/VirtualDisksProviderAddOn.h"
#include "standins/ExecutionService.h"
#include "standins/HostContext.h"
#include "support/BoundedWait.h"
#include "support/ScopedAsyncService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <typeinfo>
#include <vector>

namespace
{
    using namespace DiskProviderFixtures;
    using Qarn::Zel::ItemProvider;
    using testing::UnorderedElementsAre;

    // Destroying the provider joins only its sweeper: bounded, so a wait
    // for a request would show as a hang.
    void DestroyAtOnce(std::auto_ptr<ItemProvider>& provider)
    {
        TestSupport::FinishWithin(std::chrono::seconds(5), [&provider] { provider.reset(); });
    }

    TEST(DiskProviderConcurrencyTest, TwoRequestsForANewMachineBrowseOnceAndShareItsProvider)
    {
        Host::ExecutionService service(Host::ExecutionService::Mode::ThreadPool, 4U);
        DiskHost host;
        std::auto_ptr<ItemProvider> provider = host.MakeProvider(&service);
        // The hold comes before the first request; otherwise its browse could finish early and the
        // second lookup would meet a ready result instead of a creation in progress.
        host.disks.HoldGetDiskLayout();
        const auto first = ReportChildren(*provider, MachineKey(1U));
        const auto second = ResolveItem(*provider, MachineKey(1U));
        ASSERT_TRUE(host.disks.WaitForHeldCalls(1U));
        // The second lookup waits for the first creation instead of browsing.
        EXPECT_FALSE(host.disks.WaitForHeldCalls(2U, 200));
        host.disks.ReleaseGetDiskLayout();

        ASSERT_TRUE(first->Succeeded());
        ASSERT_TRUE(second->Succeeded());
        // Only the basic disk and the dynamic group are direct children of a machine; the volumes
        // and the free area of the layout must not appear here.
        EXPECT_THAT(first->consumer.PathElements(), UnorderedElementsAre(DiskLocalId("disk", 1U), GroupLocalId(1U)));
        // Resolving the machine's own key reports no item, yet the request still has to complete
        // with success.
        EXPECT_EQ(second->consumer.GetCallCount(), 0);
        EXPECT_EQ(host.Browses(1U), 1);
        DestroyAtOnce(provider);
    }

    TEST(DiskProviderConcurrencyTest, TwoMachinesBrowseAtTheSameTime)
    {
        Host::ExecutionService service(Host::ExecutionService::Mode::ThreadPool, 4U);
        DiskHost host;
        std::auto_ptr<ItemProvider> provider = host.MakeProvider(&service);
        host.disks.HoldGetDiskLayout();
        const auto one = ReportChildren(*provider, MachineKey(1U));
        const auto two = ReportChildren(*provider, MachineKey(2U));
        // Both calls must be held at the same moment. A provider that browsed under one common
        // lock would let only the first get this far, and the wait would run out.
        EXPECT_TRUE(host.disks.WaitForHeldCalls(2U));
        host.disks.ReleaseGetDiskLayout();

        ASSERT_TRUE(one->Succeeded());
        ASSERT_TRUE(two->Succeeded());
        EXPECT_THAT(two->consumer.PathElements(), UnorderedElementsAre(DiskLocalId("disk", 2U), GroupLocalId(2U)));
        EXPECT_EQ(host.Browses(1U), 1);
        EXPECT_EQ(host.Browses(2U), 1);
        DestroyAtOnce(provider);
    }

    // Lookups still queued when the provider goes run afterwards and
    // complete each request once.
    TEST(DiskProviderConcurrencyTest, DestroyingTheProviderWithQueuedLookupsCompletesEachOnce)
    {
        // In manual mode nothing runs until RunOne is called, so the lookups are certain to be
        // still queued when the provider is destroyed.
        Host::ExecutionService service(Host::ExecutionService::Mode::Manual);
        DiskHost host;
        std::auto_ptr<ItemProvider> provider = host.MakeProvider(&service);
        std::vector<std::unique_ptr<Request>> requests;
        // The keys go 1, 2, 3, 1, 2, 3, so two requests ask for each machine.
        for (std::uint32_t n = 0U; n < 6U; ++n)
            requests.push_back(ReportChildren(*provider, MachineKey(1U + n % 3U)));
        ASSERT_EQ(service.GetQueuedCount(), 6U);
        DestroyAtOnce(provider);

        // Drains the queue on this thread; the requests can complete only here, after the provider
        // is gone.
        while (service.RunOne())
        {
        }
        for (const auto& request : requests)
        {
            ASSERT_TRUE(request->Succeeded());
            EXPECT_EQ(request->consumer.GetCallCount(), 2);
        }
        // Six requests but three browses: the lookups go on sharing results although the provider
        // no longer exists.
        EXPECT_EQ(host.Browses(1U) + host.Browses(2U) + host.Browses(3U), 3);
    }

    // Stopping the add-on while lookups are held in the disk manager and
    // others wait for them: the browser and the cache stay with the
    // requests, and every one completes once.
    TEST(DiskProviderConcurrencyTest, StoppingTheAddOnWhileLookupsBrowseCompletesEachOnce)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool);
        DiskHost host;
        Host::HostContext context;
        // The components only offer pointers to the managers inside the DiskHost, which keeps the
        // call log readable after the add-on is gone. The serial wrapper is offered because
        // several lookups reach the instance manager at once.
        context.Add(129U, std::unique_ptr<Host::Component>(new Host::Component))
            .Offer<InstanceManagement::InstanceManager>(&host.serialInstances);
        context.Add(149U, std::unique_ptr<Host::Component>(new Host::Component))
            .Offer<DiskManagement::DiskManager>(&host.disks);
        std::auto_ptr<Core::Addon> addon;
        Qarn::Pvk::CreateVirtualDisksProviderAddOn(addon);
        // Cast is asked by the name of the pointer type and its result is cast back statically, so
        // the two types must stay the same.
        Qarn::Zel::ItemProviderAddOn& disks =
            *static_cast<Qarn::Zel::ItemProviderAddOn*>(addon->Cast(typeid(Qarn::Zel::ItemProviderAddOn*).name()));
        ItemProvider* provider = nullptr;
        ASSERT_TRUE(disks.Start(&context, provider).Succeeded());

        host.disks.HoldGetDiskLayout();
        std::vector<std::unique_ptr<Request>> requests;
        for (std::uint32_t n = 0U; n < 8U; ++n)
            requests.push_back(ReportChildren(*provider, MachineKey(1U + n % 3U)));
        // Eight requests over three machines make three, three and two per machine. One call per
        // machine is held, and the other five requests cannot be served before the release.
        ASSERT_TRUE(host.disks.WaitForHeldCalls(3U));
        // Stop has to return while three browses are still held; the release comes only after the
        // add-on is deleted as well.
        TestSupport::FinishWithin(std::chrono::seconds(5), [&disks] { disks.Stop(); });
        addon.reset();
        host.disks.ReleaseGetDiskLayout();

        for (const auto& request : requests)
        {
            ASSERT_TRUE(request->Succeeded());
            EXPECT_EQ(request->consumer.GetCallCount(), 2);
        }
        requests.clear();
        EXPECT_TRUE(service->WaitIdle());
        // The stop dropped the cache's entries: lookups that ran after it
        // browsed anew.
        EXPECT_GE(host.Browses(1U) + host.Browses(2U) + host.Browses(3U), 3);
    }

    // Many requests over a few machines from several threads: each
    // completes once, and each machine is browsed once.
    TEST(DiskProviderConcurrencyTest, RequestsFromManyThreadsShareOneBrowsePerMachine)
    {
        Host::ExecutionService service(Host::ExecutionService::Mode::ThreadPool, 4U);
        DiskHost host;
        std::auto_ptr<ItemProvider> provider = host.MakeProvider(&service);
        std::vector<std::unique_ptr<Request>> requests(24U);
        std::vector<std::thread> callers;
        for (std::size_t thread = 0U; thread < 4U; ++thread)
        {
            callers.emplace_back([&requests, &provider, thread] {
                // Thread 1 fills slots 1, 5, 9 and so on up to 21. The slots of the threads never
                // overlap and the vector is already at full size, so the writes need no lock.
                for (std::size_t n = thread; n < requests.size(); n += 4U)
                    requests[n] = ReportChildren(*provider, MachineKey(1U + static_cast<std::uint32_t>(n % 3U)));
            });
        }
        // The joins must come before the slots are read: only then are the pointers written and
        // visible to this thread.
        for (std::thread& caller : callers)
            caller.join();
        for (const auto& request : requests)
        {
            ASSERT_TRUE(request->Succeeded());
            EXPECT_EQ(request->consumer.GetCallCount(), 2);
        }
        EXPECT_EQ(host.Browses(1U), 1);
        EXPECT_EQ(host.Browses(2U), 1);
        EXPECT_EQ(host.Browses(3U), 1);
        DestroyAtOnce(provider);
    }
}
