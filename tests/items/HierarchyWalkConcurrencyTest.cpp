/*
 * Runs hierarchy walks on a four-thread pool and checks that they behave as they do inline. Small
 * trees come from the shared table; a wide tree gives the pool more work to interleave, and an
 * inline walk over it supplies the reference order of routed items and reports. The walk must call
 * its consumer or router one call at a time, and a cancel may cut it short but not reorder it.
 */
#include "items/HierarchyWalk.h"
#include "items/HierarchyWalkCases.h"
#include "support/ScriptedHierarchy.h"

#include "support/AsyncDoubles.h"
#include "support/BoundedWait.h"
#include "support/ErrorCode.h"
#include "support/ScopedAsyncService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace
{
    using TestSupport::ScriptedHierarchy;
    using TestSupport::WalkKey;

    // Thread timing differs from run to run, so each check is repeated to meet more interleavings.
    const int kRounds = 20;

    TEST(HierarchyWalkConcurrencyTest, TheTableOfSmallTreesOnFourPoolThreads)
    {
        // The service is shared by all rounds, while each case gets a new hierarchy, consumer and
        // handler.
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool, 4);
        for (int round = 0; round < kRounds; ++round)
        {
            for (const TestSupport::WalkCase& c : TestSupport::WalkCases())
                TestSupport::ExpectWalkCase(c, TestSupport::RunWalkCase(c, &service.Get()));
        }
    }

    // Descends into everything and counts calls that overlap.
    class OverlapRouter : public Qarn::Zel::HierarchyRouter
    {
    public:
        OverlapRouter() : m_inside(0), m_overlaps(0) {}

        Qarn::Zel::RouteDecision Route(std::auto_ptr<Qarn::Zel::Item>& item) override
        {
            if (m_inside.fetch_add(1) != 0)
                ++m_overlaps;
            // A plain vector with no lock, which relies on the walk making one call at a time;
            // read it only once the walk has completed.
            routed.push_back(TestSupport::WalkText(item->Key()));
            // Counted separately in an atomic because the cancel test polls it from its own thread
            // during the walk.
            ++m_count;
            m_inside.fetch_sub(1);
            // Descending everywhere leaves the tree itself as the only limit on the walk.
            return Qarn::Zel::RouteDescend;
        }

        int Overlaps() const { return m_overlaps.load(); }
        int Count() const { return m_count.load(); }

        std::vector<std::string> routed;

    private:
        std::atomic<int> m_inside;
        std::atomic<int> m_overlaps;
        std::atomic<int> m_count{0};
    };

    // A root with 4 children of 5 children of 3 children each.
    void BuildWideTree(ScriptedHierarchy& hierarchy)
    {
        // No types are registered, as the router and not the type table decides where to descend.
        hierarchy.SetRoot(WalkKey("F:r"));
        std::vector<std::string> level = {"r"};
        for (const int width : {4, 5, 3})
        {
            std::vector<std::string> next;
            for (const std::string& parent : level)
            {
                std::vector<Qarn::Zel::ItemKey> children;
                for (int index = 0; index < width; ++index)
                {
                    // Names spell out the path, so r.2.0 is the first child of the third child of
                    // r, and every key is unique.
                    next.push_back(parent + "." + std::to_string(index));
                    children.push_back(WalkKey("F:" + next.back()));
                }
                hierarchy.AddChildren(WalkKey("F:" + parent), children);
            }
            // The children just made become the parents of the next width; the last level gets no
            // children.
            level = next;
        }
    }

    TEST(HierarchyWalkConcurrencyTest, TheRouterIsNeverCalledByTwoWalksAtOnce)
    {
        ScriptedHierarchy inlineHierarchy;
        BuildWideTree(inlineHierarchy);
        OverlapRouter inlineRouter;
        TestSupport::RecordingHandler inlineHandler;
        const boost::shared_ptr<Async::Job> inlineJob = Qarn::Zel::BeginFollowHierarchy(
            inlineHierarchy, WalkKey("F:r"), boost::shared_ptr<const Por::View::Unit>(), inlineRouter, inlineHandler);
        ASSERT_TRUE(inlineHandler.WaitForCompletion());
        // The root is routed too, so the full walk makes 1 + 4 + 20 + 60 = 85 calls.
        ASSERT_EQ(inlineRouter.routed.size(), 1U + 4 + 20 + 60);

        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool, 4);
        for (int round = 0; round < kRounds; ++round)
        {
            ScriptedHierarchy hierarchy(&service.Get());
            BuildWideTree(hierarchy);
            OverlapRouter router;
            TestSupport::RecordingHandler handler;
            const boost::shared_ptr<Async::Job> job = Qarn::Zel::BeginFollowHierarchy(
                hierarchy, WalkKey("F:r"), boost::shared_ptr<const Por::View::Unit>(), router, handler);
            ASSERT_TRUE(handler.WaitForCompletion());
            EXPECT_TRUE(handler.GetResult().IsEmpty());
            EXPECT_EQ(router.Overlaps(), 0);
            // The pool may finish work in any order, yet items must be routed in the same order as
            // inline.
            EXPECT_EQ(router.routed, inlineRouter.routed);
            EXPECT_EQ(hierarchy.Reported(), inlineHierarchy.Reported());
        }
    }

    // Whenever the cancel lands, the walk completes once, asks for no report
    // out of order, and either walked everything or ends cancelled.
    TEST(HierarchyWalkConcurrencyTest, ACancelRacingThePoolEndsTheWalkOnce)
    {
        ScriptedHierarchy inlineHierarchy;
        BuildWideTree(inlineHierarchy);
        OverlapRouter inlineRouter;
        TestSupport::RecordingHandler inlineHandler;
        const boost::shared_ptr<Async::Job> inlineJob = Qarn::Zel::BeginFollowHierarchy(
            inlineHierarchy, WalkKey("F:r"), boost::shared_ptr<const Por::View::Unit>(), inlineRouter, inlineHandler);
        // The full inline order of reports, of which a cancelled walk must show a beginning.
        const std::vector<Qarn::Zel::ItemKey> allReports = inlineHierarchy.Reported();

        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool, 4);
        // Runs 80 rounds, waiting for 0 to 79 routed items. All are below the 85 of a full walk,
        // so the condition can be met in every round.
        for (int round = 0; round < 4 * kRounds; ++round)
        {
            ScriptedHierarchy hierarchy(&service.Get());
            BuildWideTree(hierarchy);
            OverlapRouter router;
            TestSupport::RecordingHandler handler;
            const boost::shared_ptr<Async::Job> job = Qarn::Zel::BeginFollowHierarchy(
                hierarchy, WalkKey("F:r"), boost::shared_ptr<const Por::View::Unit>(), router, handler);
            // Later and later into the walk, as far as the pool gets meanwhile.
            TestSupport::WaitUntil(std::chrono::milliseconds(200), [&] { return router.Count() >= round; });
            // May arrive before, during or after the last step, so both outcomes are accepted
            // below.
            job->Cancel();
            ASSERT_TRUE(handler.WaitForCompletion());
            // Waits for leftover pool work, so that a second completion or a late router call
            // would show in the checks that follow.
            ASSERT_TRUE(service->WaitIdle());
            EXPECT_EQ(handler.GetCount(), 1);
            EXPECT_EQ(router.Overlaps(), 0);
            const std::vector<Qarn::Zel::ItemKey> reports = hierarchy.Reported();
            // Must stop the test on failure, because std::equal would otherwise read past the end
            // of allReports.
            ASSERT_LE(reports.size(), allReports.size());
            // Reports must form a prefix of the inline order: stopping early is allowed, skipping
            // or swapping is not.
            EXPECT_TRUE(std::equal(reports.begin(), reports.end(), allReports.begin()));
            // Success means the cancel came too late, so every item must have been routed.
            // Otherwise the cancel code has to appear somewhere in the error chain.
            if (handler.GetResult().Succeeded())
                EXPECT_EQ(router.routed, inlineRouter.routed);
            else
                EXPECT_THAT(TestSupport::ChainCodes(handler.GetResult()), testing::Contains(Async::kCancelledCode));
        }
    }
}
