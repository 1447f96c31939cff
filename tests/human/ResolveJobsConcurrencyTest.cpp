/*
 * Runs the path-resolving job over a thread pool, once left to finish and once against a cancel
 * from the test thread. Both tests fill the same two-candidate hierarchy and keep it for all their
 * runs, while each run gets a new consumer and handler, so the keys and completion count belong to
 * one resolve. The consumer may be filled on a pool thread, so it is read only after the handler
 * has been waited for.
 */
#include "human/ResolveJobs.h"
#include "human/ResolveSamples.h"

#include "async/Errors.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"
#include "support/ScopedAsyncService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{
    using namespace ResolveSamples;
    using TestSupport::ChainCodes;
    using TestSupport::RecordingHandler;

    // The first "dup" leads nowhere; the second holds a shadow group with the machine.
    void BuildTwoCandidates(ScriptedHierarchy& hierarchy)
    {
        AddTwoNamedDup(hierarchy);
        hierarchy.AddChildren(HostKey(u"one"), {VmKey(u"y")});
        hierarchy.AddChildren(HostKey(u"two"), {GroupKey(u"g")});
        hierarchy.AddChildren(GroupKey(u"g"), {VmKey(u"z")});
    }

    TEST(ResolveJobsConcurrency, ResolvesOverAPoolOneItemPerResolve)
    {
        // Declared before the hierarchy, which is given a pointer to it, so the service is
        // destroyed last.
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool);
        ScriptedHierarchy hierarchy(&service.Get());
        BuildTwoCandidates(hierarchy);
        for (int run = 0; run < 20; ++run)
        {
            DeliveryConsumer consumer;
            RecordingHandler handler;
            const boost::shared_ptr<Async::Job> job = Qarn::Human::StartResolveInitiatingJob(
                u"dup/z", Query(), consumer, Info(kHostRoots), hierarchy, handler);
            ASSERT_TRUE(handler.WaitForCompletion());
            EXPECT_TRUE(handler.GetResult().Succeeded());
            EXPECT_EQ(consumer.keys, std::vector<ItemKey>({VmKey(u"z")}));
        }
    }

    TEST(ResolveJobsConcurrency, ACancelRacingThePoolCompletesOnce)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool);
        ScriptedHierarchy hierarchy(&service.Get());
        BuildTwoCandidates(hierarchy);
        for (int run = 0; run < 50; ++run)
        {
            DeliveryConsumer consumer;
            RecordingHandler handler;
            const boost::shared_ptr<Async::Job> job = Qarn::Human::StartResolveInitiatingJob(
                u"dup/z", Query(), consumer, Info(kHostRoots), hierarchy, handler);
            job->Cancel();
            ASSERT_TRUE(handler.WaitForCompletion());
            // Completion can be signalled while pool work is still winding down. Waiting for idle
            // gives a second completion the time to show up in the count.
            ASSERT_TRUE(service->WaitIdle());
            EXPECT_EQ(handler.GetCount(), 1);
            // Either side may win the race, but the result and the delivery must agree: success
            // comes with the item, cancellation with no item at all.
            if (handler.GetResult().Succeeded())
                EXPECT_EQ(consumer.keys, std::vector<ItemKey>({VmKey(u"z")}));
            else
            {
                EXPECT_THAT(ChainCodes(handler.GetResult()), testing::Contains(Async::kCancelledCode));
                EXPECT_TRUE(consumer.keys.empty());
            }
        }
    }
}
