/*
 * Walks scripted trees of items and checks what gets routed, which keys are asked for their
 * children and how the handler is completed. FindItemsByType looks up types, then walks from the
 * hierarchy's root and feeds a consumer; BeginFollowHierarchy resolves and routes the root before
 * following it; FollowHierarchy starts directly at the report of a key or path. Without a service
 * the requests complete inside the starting call, while on a manual service they wait until the
 * test runs them, so such tests start the walk, drain the service and only then read the handler.
 * Two orders recur in the expectations: the children of one report are routed together, but the
 * reports themselves are asked for depth first.
 */
#include "items/FindItemsByType.h"
#include "items/HierarchyWalk.h"
#include "items/HierarchyWalkCases.h"
#include "support/ScriptedHierarchy.h"

#include "support/AllocationFailure.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"
#include "support/ScopedAsyncService.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
    using TestSupport::CatalogueMessageIs;
    using TestSupport::RecordingHandler;
    using TestSupport::ScriptedHierarchy;
    using TestSupport::WalkConsumer;
    using TestSupport::WalkKey;
    using TestSupport::WalkTexts;

    // Query() is a null pointer, and that is what the walks started here receive as their query.
    typedef boost::shared_ptr<const Por::View::Unit> Query;

    // Goes together with the tag 0x77 in HierarchyFailure. Checking both shows that the
    // hierarchy's own error reaches the handler, not merely that some failure did.
    const std::uint32_t kHierarchyFailure = 0x1230042;

    Common::Error HierarchyFailure() { return Common::Error(0x77ULL, kHierarchyFailure, "hierarchy failed"); }

    // Names F in the second argument for both types, matching the trees below, where F and M keys
    // alike hang under F keys. A search for M therefore concerns F as well, which is why a throw
    // on either type ends the search in the lookup test.
    void AddFoldersAndMachines(ScriptedHierarchy& hierarchy)
    {
        hierarchy.AddType("F", {"F"});
        hierarchy.AddType("M", {"F"});
    }

    // The next test reads the same case table with different items, so a case added to the table
    // is checked with both kinds of item.
    TEST(HierarchyWalk, FindsTheWantedItemsOfEverySmallTree)
    {
        for (const TestSupport::WalkCase& c : TestSupport::WalkCases())
            TestSupport::ExpectWalkCase(c, TestSupport::RunWalkCase(c, nullptr));
    }

    // Hands out its key only as a copy, as items other than ReadOnlyItem may.
    class CopiedKeyItem : public Qarn::Zel::Item
    {
    public:
        explicit CopiedKeyItem(const Qarn::Zel::ItemKey& key) : m_key(key) {}

        // Returns by value, so the key a caller receives is a temporary with a lifetime of its
        // own. Code that needs the key later has to keep a copy instead of relying on the item to
        // hold it.
        Qarn::Zel::ItemKey Key() const override { return m_key; }
        Common::WString PathElement() const override { return m_key.LocalID; }
        Common::WString DisplayedName() const override { return Common::WString(); }
        boost::shared_ptr<const Por::View::Unit> Data() const override
        {
            return boost::shared_ptr<const Por::View::Unit>();
        }
        std::vector<Qarn::Zel::ItemKey> Parents() const override { return {}; }
        // The clone carries its own copy of the key and belongs to the returned auto_ptr, so it
        // does not depend on the original staying alive.
        std::auto_ptr<Qarn::Zel::Item> Clone() const override
        {
            return std::auto_ptr<Qarn::Zel::Item>(new CopiedKeyItem(m_key));
        }

    private:
        Qarn::Zel::ItemKey m_key;
    };

    // Replaces the items of every key in a case and still expects the consumed and reported lists
    // of the table, so the kind of item must make no difference to the walk.
    TEST(HierarchyWalk, ItemsThatHoldNoKeyAreWalkedAlike)
    {
        for (const TestSupport::WalkCase& c : TestSupport::WalkCases())
        {
            ScriptedHierarchy hierarchy;
            TestSupport::BuildWalkCase(c, hierarchy);
            // The loop below reaches only keys that are listed as children, so the root is given
            // its item separately.
            hierarchy.SetItem(std::auto_ptr<Qarn::Zel::Item>(new CopiedKeyItem(WalkKey(c.root))));
            for (const TestSupport::WalkEdge& edge : c.edges)
            {
                for (const std::string& child : edge.children)
                    hierarchy.SetItem(std::auto_ptr<Qarn::Zel::Item>(new CopiedKeyItem(WalkKey(child))));
            }
            WalkConsumer consumer(c.stopAt);
            RecordingHandler handler;
            const boost::shared_ptr<Async::Job> job =
                Qarn::Zel::FindItemsByType(hierarchy, c.wanted, Query(), consumer, handler);
            // Fatal, because the result and the lists read next mean nothing until the handler has
            // completed.
            ASSERT_TRUE(handler.WaitForCompletion()) << c.name;
            EXPECT_TRUE(handler.GetResult().IsEmpty()) << c.name;
            EXPECT_EQ(consumer.consumed, c.consumed) << c.name;
            EXPECT_EQ(WalkTexts(hierarchy.Reported()), c.reports) << c.name;
        }
    }

    TEST(HierarchyWalk, AnUnknownWantedTypeCompletesTheHandlerBeforeTheCallReturns)
    {
        // A thread pool could complete work at some later moment, which makes the point of the
        // test visible: the handler's count is read right after the call, with no wait in between.
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool);
        ScriptedHierarchy hierarchy(&service.Get());
        AddFoldersAndMachines(hierarchy);
        hierarchy.SetRoot(WalkKey("F:f"));
        WalkConsumer consumer;
        RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job =
            Qarn::Zel::FindItemsByType(hierarchy, "Nope", Query(), consumer, handler);
        ASSERT_EQ(handler.GetCount(), 1);
        const Common::Error result = handler.GetResult();
        EXPECT_THAT(result, TestSupport::ChainIs(0x14B0015U));
        EXPECT_EQ(result.GetLineTag(), 0xC8F602C2D30777ABULL);
        EXPECT_THAT(result, CatalogueMessageIs(u"Не удалось найти тип элемента ZEL \"Nope\"."));
        // The caller still receives a job although the search has already ended, so it can use the
        // pointer without a special case for this failure.
        EXPECT_TRUE(job);
        // The type is rejected before the root is resolved, so a bad type name costs no request to
        // the hierarchy.
        EXPECT_TRUE(hierarchy.Resolved().empty());
        EXPECT_TRUE(hierarchy.Reported().empty());
    }

    // The lookup's exception must not escape from FindItemsByType; it becomes the handler's result
    // instead.
    TEST(HierarchyWalk, AnErrorTheHierarchyRaisesWhileTypesAreLookedUpCompletesTheHandler)
    {
        // M is the wanted type itself and F the type named for it in AddFoldersAndMachines. The
        // second pass would not see the error if the search looked up M alone.
        for (const char* thrower : {"M", "F"})
        {
            ScriptedHierarchy hierarchy;
            AddFoldersAndMachines(hierarchy);
            hierarchy.SetRoot(WalkKey("F:f"));
            hierarchy.ThrowOnType(thrower, HierarchyFailure());
            WalkConsumer consumer;
            RecordingHandler handler;
            Qarn::Zel::FindItemsByType(hierarchy, "M", Query(), consumer, handler);
            ASSERT_EQ(handler.GetCount(), 1) << thrower;
            EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(kHierarchyFailure)) << thrower;
            // An empty list here fixes the order of steps: the types are looked up before the root
            // is resolved.
            EXPECT_TRUE(hierarchy.Resolved().empty()) << thrower;
        }
    }

    // Without a service every step completes inside the search's start, so
    // the search's one-step job names itself; with a manual service the
    // start returns first, and the walk's error arrives alone.
    testing::Matcher<const Common::Error&> SearchAbove(
        bool withService, const testing::Matcher<const Common::Error&>& error)
    {
        // With a service the chain holds just the given error; without one the search's own
        // description record is expected in front of it.
        if (withService)
            return TestSupport::ChainIs(error);
        return TestSupport::ChainIs(
            TestSupport::DescriptionIs(0xC8F602C2D3077781ULL, u"ZEL searches for items by type."), error);
    }

    // Work that queues further work is drained too, since the loop goes on until RunOne finds
    // nothing to run. When the hierarchy was built without a service the queue is empty and this
    // returns at once, so tests can call it in both modes.
    void RunDry(Host::ExecutionService& service)
    {
        while (service.RunOne())
        {
        }
    }

    // Covers two ways for the root to fail: it resolves to nothing, which yields an error of the
    // walk's own, and the resolve itself fails, which passes the hierarchy's error on. In both
    // cases no report may follow.
    TEST(HierarchyWalk, RootFailures)
    {
        for (const bool withService : {false, true})
        {
            SCOPED_TRACE(withService ? "manual service" : "no service");
            TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Manual);
            // The service exists in both passes, and only the pointer handed to the hierarchy
            // decides whether requests go through it.
            Async::Service* const on = withService ? &service.Get() : nullptr;
            {
                // The root resolves to nothing.
                ScriptedHierarchy hierarchy(on);
                AddFoldersAndMachines(hierarchy);
                hierarchy.SetRoot(WalkKey("F:f"), false);
                WalkConsumer consumer;
                RecordingHandler handler;
                const boost::shared_ptr<Async::Job> job =
                    Qarn::Zel::FindItemsByType(hierarchy, "M", Query(), consumer, handler);
                RunDry(service.Get());
                ASSERT_EQ(handler.GetCount(), 1);
                EXPECT_THAT(handler.GetResult(),
                    SearchAbove(withService,
                        TestSupport::ErrorIs(0x14B000FU, TestSupport::LineTagIs(0xB7C9D3AE0AAB45DEULL),
                            CatalogueMessageIs(u"Произошла ошибка при вычислении элемента ZEL."))));
                EXPECT_TRUE(hierarchy.Reported().empty());
            }
            {
                // The root exists this time, but the request to resolve it fails, so code and tag
                // must be those of HierarchyFailure and not the code for an item that was not
                // found.
                ScriptedHierarchy hierarchy(on);
                AddFoldersAndMachines(hierarchy);
                hierarchy.SetRoot(WalkKey("F:f"));
                hierarchy.FailResolve(HierarchyFailure());
                WalkConsumer consumer;
                RecordingHandler handler;
                const boost::shared_ptr<Async::Job> job =
                    Qarn::Zel::FindItemsByType(hierarchy, "M", Query(), consumer, handler);
                RunDry(service.Get());
                ASSERT_EQ(handler.GetCount(), 1);
                EXPECT_THAT(handler.GetResult(),
                    SearchAbove(withService, TestSupport::ErrorIs(kHierarchyFailure, TestSupport::LineTagIs(0x77))));
                EXPECT_TRUE(hierarchy.Reported().empty());
            }
        }
    }

    // The tree is a -> b, c, d with a failure on b. The walk of b ends with the error, c and d are
    // still reported, and the handler gets b's error once the siblings are done.
    TEST(HierarchyWalk, AFailedReportFailsThatWalkWhileItsSiblingsAreStillStarted)
    {
        for (const bool withService : {false, true})
        {
            SCOPED_TRACE(withService ? "manual service" : "no service");
            TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Manual);
            ScriptedHierarchy hierarchy(withService ? &service.Get() : nullptr);
            AddFoldersAndMachines(hierarchy);
            hierarchy.SetRoot(WalkKey("F:a"));
            hierarchy.AddChildren(WalkKey("F:a"), {WalkKey("F:b"), WalkKey("F:c"), WalkKey("F:d")});
            hierarchy.AddChildren(WalkKey("F:b"), {WalkKey("M:x"), WalkKey("F:e")});
            // A marker: M:lost would show up among the consumed items if the walk followed F:e in
            // spite of the failed report that delivered it.
            hierarchy.AddChildren(WalkKey("F:e"), {WalkKey("M:lost")});
            hierarchy.AddChildren(WalkKey("F:c"), {WalkKey("M:y")});
            hierarchy.AddChildren(WalkKey("F:d"), {WalkKey("M:z")});
            hierarchy.FailReport(WalkKey("F:b"), HierarchyFailure());
            WalkConsumer consumer;
            RecordingHandler handler;
            const boost::shared_ptr<Async::Job> job =
                Qarn::Zel::FindItemsByType(hierarchy, "M", Query(), consumer, handler);
            RunDry(service.Get());
            ASSERT_EQ(handler.GetCount(), 1);
            EXPECT_THAT(handler.GetResult(),
                SearchAbove(withService, TestSupport::ErrorIs(kHierarchyFailure, TestSupport::LineTagIs(0x77))));
            // What the failed report delivered was routed; its kept child is not followed.
            EXPECT_EQ(consumer.consumed, (std::vector<std::string>{"M:x", "M:y", "M:z"}));
            EXPECT_EQ(WalkTexts(hierarchy.Reported()), (std::vector<std::string>{"F:a", "F:b", "F:c", "F:d"}));
        }
    }

    // Answers from a list, one per routed item, descend once it runs out.
    class ListRouter : public Qarn::Zel::HierarchyRouter
    {
    public:
        explicit ListRouter(const std::vector<Qarn::Zel::RouteDecision>& answers) : m_answers(answers) {}

        // Records the key before choosing, so the recorded position is also the index of the
        // answer. With answers {RouteDescend, RouteSkip} the first item gets index 0 and descends,
        // the second is skipped, and the third has index 2, past the end, and descends. The item
        // is only read and stays with the caller.
        Qarn::Zel::RouteDecision Route(std::auto_ptr<Qarn::Zel::Item>& item) override
        {
            routed.push_back(TestSupport::WalkText(item->Key()));
            const std::size_t index = routed.size() - 1;
            return index < m_answers.size() ? m_answers[index] : Qarn::Zel::RouteDescend;
        }

        // Keys in the order they were offered, including those that were skipped or stopped at.
        std::vector<std::string> routed;

    private:
        std::vector<Qarn::Zel::RouteDecision> m_answers;
    };

    TEST(HierarchyWalk, TheRouterDecidesAtEveryItem)
    {
        using Qarn::Zel::RouteDescend;
        using Qarn::Zel::RouteSkip;
        using Qarn::Zel::RouteStop;
        // The two lists differ in order. Descending everywhere, the report of r routes a and b
        // before either is followed, so the routed order is r, a, b, c, d, e, while the reports
        // run r, a, c, d, b, e. In the nested stop the fourth answer, index 3, meets c: d is not
        // routed, and b, though routed earlier, is not reported.
        struct Case
        {
            const char* name;
            std::vector<Qarn::Zel::RouteDecision> answers;
            std::vector<std::string> routed;
            std::vector<std::string> reports;
        };
        // r -> a, b; a -> c, d; b -> e.
        const Case cases[] = {
            {"descend everywhere", {}, {"F:r", "F:a", "F:b", "F:c", "F:d", "F:e"},
                {"F:r", "F:a", "F:c", "F:d", "F:b", "F:e"}},
            {"skip the root", {RouteSkip}, {"F:r"}, {}},
            {"stop at the root", {RouteStop}, {"F:r"}, {}},
            {"skip a child", {RouteDescend, RouteSkip}, {"F:r", "F:a", "F:b", "F:e"}, {"F:r", "F:b", "F:e"}},
            // The stop ends the report at once: b is never routed.
            {"stop in a report", {RouteDescend, RouteStop}, {"F:r", "F:a"}, {"F:r"}},
            {"stop in a nested report", {RouteDescend, RouteDescend, RouteDescend, RouteStop},
                {"F:r", "F:a", "F:b", "F:c"}, {"F:r", "F:a"}},
        };
        for (const Case& c : cases)
        {
            ScriptedHierarchy hierarchy;
            hierarchy.SetRoot(WalkKey("F:r"));
            hierarchy.AddChildren(WalkKey("F:r"), {WalkKey("F:a"), WalkKey("F:b")});
            hierarchy.AddChildren(WalkKey("F:a"), {WalkKey("F:c"), WalkKey("F:d")});
            hierarchy.AddChildren(WalkKey("F:b"), {WalkKey("F:e")});
            ListRouter router(c.answers);
            RecordingHandler handler;
            const boost::shared_ptr<Async::Job> job =
                Qarn::Zel::BeginFollowHierarchy(hierarchy, WalkKey("F:r"), Query(), router, handler);
            ASSERT_EQ(handler.GetCount(), 1) << c.name;
            // A skip or a stop is a normal end of the walk, so the result stays empty in every
            // case of the table.
            EXPECT_TRUE(handler.GetResult().IsEmpty()) << c.name;
            EXPECT_EQ(router.routed, c.routed) << c.name;
            EXPECT_EQ(WalkTexts(hierarchy.Reported()), c.reports) << c.name;
        }
    }

    // The flag is looked at before the first request. Otherwise F:r would be reported and F:a
    // routed, and both lists are checked for that.
    TEST(HierarchyWalk, AWalkWhoseStopFlagIsSetAsksForNoReport)
    {
        ScriptedHierarchy hierarchy;
        hierarchy.AddChildren(WalkKey("F:r"), {WalkKey("F:a")});
        ListRouter router({});
        bool stop = true;
        RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job =
            Qarn::Zel::FollowHierarchy(hierarchy, WalkKey("F:r"), Query(), router, stop, handler);
        ASSERT_EQ(handler.GetCount(), 1);
        EXPECT_TRUE(handler.GetResult().IsEmpty());
        EXPECT_TRUE(hierarchy.Reported().empty());
        EXPECT_TRUE(router.routed.empty());
    }

    TEST(HierarchyWalk, ANestedWalkDoesNotFollowTheKeysOfItsEnclosingWalks)
    {
        // Followed below r and a: a child a or r is routed but not followed.
        ScriptedHierarchy hierarchy;
        // Two of the children repeat keys that lie above b on the path. Only c is new, so only c
        // may appear in the reports after b.
        hierarchy.AddChildren(WalkKey("F:b"), {WalkKey("F:a"), WalkKey("F:r"), WalkKey("F:c")});
        ListRouter router({});
        bool stop = false;
        // A path is linked from the innermost key outwards, with a null parent at the outermost
        // one. The three objects form b, then a, then r, and the walk is handed b.
        const boost::shared_ptr<const Qarn::Zel::HierarchyPath> root(
            new Qarn::Zel::HierarchyPath(WalkKey("F:r"), boost::shared_ptr<const Qarn::Zel::HierarchyPath>()));
        const boost::shared_ptr<const Qarn::Zel::HierarchyPath> a(new Qarn::Zel::HierarchyPath(WalkKey("F:a"), root));
        const boost::shared_ptr<const Qarn::Zel::HierarchyPath> b(new Qarn::Zel::HierarchyPath(WalkKey("F:b"), a));
        RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job =
            Qarn::Zel::FollowHierarchy(hierarchy, b, Query(), router, stop, handler);
        ASSERT_EQ(handler.GetCount(), 1);
        EXPECT_TRUE(handler.GetResult().IsEmpty());
        // All three children are offered to the router, as the check against enclosing keys
        // decides about following and not about routing. The walked key b is missing because
        // FollowHierarchy does not route the key it starts from.
        EXPECT_EQ(router.routed, (std::vector<std::string>{"F:a", "F:r", "F:c"}));
        EXPECT_EQ(WalkTexts(hierarchy.Reported()), (std::vector<std::string>{"F:b", "F:c"}));
    }

    TEST(HierarchyWalk, JobDescriptions)
    {
        ScriptedHierarchy hierarchy;
        AddFoldersAndMachines(hierarchy);
        hierarchy.SetRoot(WalkKey("F:r"));
        WalkConsumer consumer;
        // The single answer goes to the root that BeginFollowHierarchy routes. The later
        // FollowHierarchy call shares this router but routes nothing, because its stop flag is
        // already set.
        ListRouter router({Qarn::Zel::RouteSkip});
        bool stop = true;
        // Each of the three walks completes its own handler, and the handlers are declared before
        // the jobs that refer to them.
        RecordingHandler find, begin, follow;
        struct Case
        {
            boost::shared_ptr<Async::Job> job;
            // The low and high halves of one 64-bit line tag. For the search, 0xC8F602C2 and
            // 0xD3077781 make up 0xC8F602C2D3077781, the tag that SearchAbove expects.
            std::uint32_t tag;
            std::uint32_t site;
            const char16_t* text;
        };
        const Case cases[] = {
            {Qarn::Zel::FindItemsByType(hierarchy, "M", Query(), consumer, find), 0xD3077781U, 0xC8F602C2U,
                u"ZEL searches for items by type."},
            {Qarn::Zel::BeginFollowHierarchy(hierarchy, WalkKey("F:r"), Query(), router, begin), 0x0AAB45C2U,
                0xB7C9D3AEU, u"ZEL started going through hierarchy."},
            {Qarn::Zel::FollowHierarchy(hierarchy, WalkKey("F:r"), Query(), router, stop, follow), 0x0AAB4642U,
                0xB7C9D3AEU, u"ZEL is going through hierarchy."},
        };
        for (const Case& c : cases)
        {
            ASSERT_TRUE(c.job);
            // With no service the walks are over by now, and a finished job must still describe
            // itself.
            const Async::EntityDescription description = c.job->Describe();
            EXPECT_EQ(description.lineTagLow, c.tag);
            EXPECT_EQ(description.lineTagHigh, c.site);
            EXPECT_EQ(description.text, Common::WString(c.text));
        }
    }

    // r -> a, b; a -> c, d; b -> e; c -> f. Followed everywhere, on the
    // manual service: the resolve, then the reports of r, a, c, f, d, b, e.
    void AddSevenFolders(ScriptedHierarchy& hierarchy)
    {
        // Only parents are listed. The leaves d, e and f get no children here, yet each still
        // costs a report, which makes seven reports after the resolve.
        hierarchy.SetRoot(WalkKey("F:r"));
        hierarchy.AddChildren(WalkKey("F:r"), {WalkKey("F:a"), WalkKey("F:b")});
        hierarchy.AddChildren(WalkKey("F:a"), {WalkKey("F:c"), WalkKey("F:d")});
        hierarchy.AddChildren(WalkKey("F:b"), {WalkKey("F:e")});
        hierarchy.AddChildren(WalkKey("F:c"), {WalkKey("F:f")});
    }

    // Cancels after a chosen number of service steps, so the one outstanding request is the
    // resolve at 0 runs, the report of r at 1, that of a at 2, and so on up to e at 7. After 8
    // runs the walk is already complete and the cancel changes nothing.
    TEST(HierarchyWalk, ACancelEndsTheWalkWhereverItsOneRequestIs)
    {
        typedef testing::Matcher<const Common::Error&> Record;
        // Work the manual service had not run yet.
        const Record unrun = TestSupport::ErrorIs(Async::kCancelledCode, TestSupport::LineTagIs(0x4057000000000001ULL));
        // The walk of the root's children, once it follows them.
        const Record following =
            TestSupport::ErrorIs(Async::kCancelledCode, TestSupport::LineTagIs(0x9174396A01B27CD7ULL));
        // The step after a request that completed as if no cancel had come.
        const Record nextStep =
            TestSupport::ErrorIs(Async::kCancelledCode, TestSupport::LineTagIs(0x01CE6880AFC17CEBULL));
        // The order in which the reports are asked for; the expected list for each case is a
        // prefix of it.
        const std::vector<std::string> all = {"F:r", "F:a", "F:c", "F:f", "F:d", "F:b", "F:e"};
        struct Case
        {
            // The hierarchy's jobs ignore the cancel.
            bool deaf;
            // Items the service runs before the cancel.
            std::size_t runs;
            std::vector<Record> chain;
        };
        // Before the root's children are followed, at 0 and 1 runs, the record depends on whether
        // the hierarchy heeds the cancel. From 2 runs on the walk is following children and ends
        // with the same record either way. The empty chain at 8 runs stands for a walk that had
        // finished in time.
        const Case cases[] = {
            {false, 0, {TestSupport::DataBindingJobRecord(), unrun}},
            {false, 1, {TestSupport::DataBindingJobRecord(), unrun}},
            {false, 2, {following}},
            {false, 3, {following}},
            {false, 4, {following}},
            {false, 6, {following}},
            {false, 7, {following}},
            {false, 8, {}},
            {true, 0, {nextStep}},
            {true, 1, {nextStep}},
            {true, 2, {following}},
            {true, 5, {following}},
            {true, 7, {following}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << (c.deaf ? "deaf, " : "") << c.runs << " runs");
            TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Manual);
            ScriptedHierarchy hierarchy(&service.Get());
            AddSevenFolders(hierarchy);
            if (c.deaf)
                hierarchy.IgnoreCancels();
            ListRouter router({});
            RecordingHandler handler;
            const boost::shared_ptr<Async::Job> job =
                Qarn::Zel::BeginFollowHierarchy(hierarchy, WalkKey("F:r"), Query(), router, handler);
            // The assertion makes sure that each counted step really ran something; otherwise the
            // run counts in the table would not match the tree positions they refer to.
            for (std::size_t run = 0; run < c.runs; ++run)
                ASSERT_TRUE(service->RunOne());
            job->Cancel();
            // The cancel may leave work in the queue, and the handler's completion is checked only
            // after that work has run.
            RunDry(service.Get());
            ASSERT_EQ(handler.GetCount(), 1);
            EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(c.chain));
            // No report is asked for after the cancel; a deaf one delivers.
            const std::size_t asked = std::min(c.runs, all.size());
            // Step 1 resolves the root and asks for r, and each later step completes one report
            // and asks for the next, so the number asked equals the number of runs. The cap of
            // seven matters for 8 runs, where the last step asks for nothing.
            EXPECT_EQ(WalkTexts(hierarchy.Reported()), std::vector<std::string>(all.begin(), all.begin() + asked));
            // Items routed after 0, 1, 2 and more completed steps: the resolve routes r, the
            // report of r adds a and b, that of a adds c and d, that of c adds f, those of f and d
            // add none, and that of b adds e.
            const std::size_t routedBefore[] = {0, 1, 3, 5, 6, 6, 6, 7, 7};
            // A hierarchy that ignores the cancel still delivers the request under way, which
            // counts as one more step. Deaf with 2 runs reads index 3, so 5 items are routed,
            // against 3 at index 2 when the cancel is heeded.
            const std::size_t routed = routedBefore[std::min<std::size_t>(c.runs + (c.deaf ? 1 : 0), 8)];
            EXPECT_EQ(router.routed.size(), routed);
        }
    }

    // Every choice of which reports complete inside the call and which
    // through the manual service walks as the inline walk does, with at most
    // one request outstanding.
    TEST(HierarchyWalk, ReportsInsideTheCallAndOnTheServiceMixedWalkAlike)
    {
        // r -> a, b, g; a -> c, d; c -> f, h; h -> j; b -> e; e -> i. The
        // reports of h and b fail after their children: h's failure is the
        // first in walk order, and neither j nor e is followed.
        const std::vector<std::pair<std::string, std::vector<std::string>>> edges = {{"F:r", {"F:a", "F:b", "F:g"}},
            {"F:a", {"F:c", "F:d"}}, {"F:c", {"F:f", "F:h"}}, {"F:h", {"F:j"}}, {"F:b", {"F:e"}}, {"F:e", {"F:i"}}};
        // Gives each key a bit in the masks below: bit 0 is r, bit 1 is a, bit 10 is g. The keys
        // j, e and i are included although the failures of h and b keep the walk from asking for
        // them.
        const std::vector<std::string> parents = {
            "F:r", "F:a", "F:c", "F:f", "F:h", "F:j", "F:d", "F:b", "F:e", "F:i", "F:g"};
        // Used for the reference and for every mixed hierarchy, so the two can differ only in
        // where the reports complete.
        auto build = [&](ScriptedHierarchy& hierarchy) {
            hierarchy.SetRoot(WalkKey("F:r"));
            for (const auto& edge : edges)
            {
                std::vector<Qarn::Zel::ItemKey> children;
                for (const std::string& child : edge.second)
                    children.push_back(WalkKey(child));
                hierarchy.AddChildren(WalkKey(edge.first), children);
            }
            // Both failures have the same code and are told apart by their tags. Finding 0x71 in
            // the result shows that h's failure won over b's, which comes later in walk order.
            hierarchy.FailReport(WalkKey("F:h"), Common::Error(0x71ULL, kHierarchyFailure, "h failed"));
            hierarchy.FailReport(WalkKey("F:b"), Common::Error(0x72ULL, kHierarchyFailure, "b failed"));
        };
        // Routed r, a, b, g, c, d, f, h, j, e: a stop at e ends b's report,
        // and g is never reported.
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Manual);
        for (const bool stop : {false, true})
        {
            // Built without a service, so this walk completes inside the call and its routed and
            // reported lists serve as the expected values for all masks.
            ScriptedHierarchy reference;
            build(reference);
            std::vector<Qarn::Zel::RouteDecision> answers;
            if (stop)
            {
                // Indexes 0 to 8 cover r through j in the routed order given above, which leaves
                // index 9, the stop, for e.
                answers.assign(9, Qarn::Zel::RouteDescend);
                answers.push_back(Qarn::Zel::RouteStop);
            }
            ListRouter referenceRouter(answers);
            RecordingHandler referenceHandler;
            const boost::shared_ptr<Async::Job> referenceJob =
                Qarn::Zel::BeginFollowHierarchy(reference, WalkKey("F:r"), Query(), referenceRouter, referenceHandler);
            ASSERT_EQ(referenceHandler.GetCount(), 1);
            EXPECT_THAT(referenceHandler.GetResult(),
                TestSupport::ChainIs(TestSupport::ErrorIs(kHierarchyFailure, TestSupport::LineTagIs(0x71))));
            // None, all, each alone inside, each alone on the service, alternating.
            const unsigned every = (1U << parents.size()) - 1;
            // With eleven keys the full mask is 0x7FF. The alternating masks become 0x555, which
            // takes bits 0, 2, 4 and so on to 10, and 0x2AA, which takes bits 1 to 9 in steps of
            // two. The loop adds 22 masks, so each pass tries 26 instead of all 2048.
            std::vector<unsigned> masks = {0, every, 0x555U & every, 0xAAAU & every};
            for (std::size_t index = 0; index < parents.size(); ++index)
            {
                masks.push_back(1U << index);
                masks.push_back(every & ~(1U << index));
            }
            for (const unsigned inside : masks)
            {
                SCOPED_TRACE(testing::Message() << "inside " << std::hex << inside << (stop ? ", stop" : ""));
                ScriptedHierarchy hierarchy(&service.Get());
                build(hierarchy);
                for (std::size_t index = 0; index < parents.size(); ++index)
                {
                    if (inside & (1U << index))
                        hierarchy.DeliverInside(WalkKey(parents[index]));
                }
                ListRouter router(answers);
                RecordingHandler handler;
                const boost::shared_ptr<Async::Job> job =
                    Qarn::Zel::BeginFollowHierarchy(hierarchy, WalkKey("F:r"), Query(), router, handler);
                // The queue is measured before each step, the first included, so a moment with two
                // requests outstanding cannot slip by between steps.
                do
                    ASSERT_LE(service->GetQueuedCount(), 1U);
                while (service->RunOne());
                ASSERT_EQ(handler.GetCount(), 1);
                EXPECT_THAT(handler.GetResult(),
                    TestSupport::ChainIs(TestSupport::ErrorIs(kHierarchyFailure, TestSupport::LineTagIs(0x71))));
                // The order must match the reference exactly, not just the set of items.
                EXPECT_EQ(router.routed, referenceRouter.routed);
                EXPECT_EQ(hierarchy.Reported(), reference.Reported());
            }
        }
    }

    // Runs the call on a thread of its own whose stack is small.
    void RunOnSmallStack(const std::function<void()>& call)
    {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 512 * 1024);
        pthread_t thread;
        // The thread receives only the address of the caller's function object. That is enough
        // because the join below keeps this function, and with it the reference, alive until the
        // call has returned.
        const int created = pthread_create(
            &thread, &attributes,
            [](void* argument) -> void* {
                (*static_cast<const std::function<void()>*>(argument))();
                return nullptr;
            },
            const_cast<std::function<void()>*>(&call));
        // The attributes are needed only while the thread is being created. Destroying them ahead
        // of the assertion releases them even when creation failed.
        pthread_attr_destroy(&attributes);
        // Leaves the function before the join if no thread exists. A fatal assertion ends only
        // this helper, not the test that called it.
        ASSERT_EQ(created, 0);
        pthread_join(thread, nullptr);
    }

    // A chain of folders far deeper than a small stack could take one call
    // per level, its reports completing inside the call that asks for them:
    // without a service, and with only the root's report on the service.
    TEST(HierarchyWalk, ADeepChainOfReportsCompletedInsideTheCallKeepsTheStackFlat)
    {
        // If every level took a nested call, 512 KiB shared by 2000 levels would leave about 262
        // bytes for each, less than such calls need.
        const int kDepth = 2000;
        for (const bool withService : {false, true})
        {
            SCOPED_TRACE(withService ? "the root's report on the service" : "no service");
            TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Manual);
            ScriptedHierarchy hierarchy(withService ? &service.Get() : nullptr);
            // The assertions at the end look at the handler and the consumer only, so no log of
            // requests is needed.
            hierarchy.SetRecording(false);
            AddFoldersAndMachines(hierarchy);
            hierarchy.SetRoot(WalkKey("F:0"));
            for (int level = 0; level < kDepth; ++level)
            {
                const Qarn::Zel::ItemKey parent = WalkKey("F:" + std::to_string(level));
                // Level 0 is left out so that the root's report waits in the queue. The reports of
                // levels 1 to 1999 then complete one inside another within a single service step,
                // which puts the depth into RunDry instead of the starting call.
                if (withService && level != 0)
                    hierarchy.DeliverInside(parent);
                hierarchy.AddChildren(parent, {WalkKey("F:" + std::to_string(level + 1))});
            }
            // The loop ends by making F:2000 a child of F:1999. The leaf hung below it is the only
            // M item, so consuming it proves that the walk reached the bottom.
            hierarchy.AddChildren(WalkKey("F:" + std::to_string(kDepth)), {WalkKey("M:leaf")});
            WalkConsumer consumer;
            RecordingHandler handler;
            // Both the start and the draining run on the small stack, because the deep part
            // happens in the first without a service and in the second with one.
            RunOnSmallStack([&] {
                const boost::shared_ptr<Async::Job> job =
                    Qarn::Zel::FindItemsByType(hierarchy, "M", Query(), consumer, handler);
                RunDry(service.Get());
            });
            ASSERT_EQ(handler.GetCount(), 1);
            EXPECT_TRUE(handler.GetResult().Succeeded());
            EXPECT_EQ(consumer.consumed, std::vector<std::string>{"M:leaf"});
        }
    }

    // Each allocation of a search in turn fails: the search either throws
    // before it has completed the handler, or completes it once, with every
    // machine or with the out-of-memory error. Nothing leaks and nothing
    // waits for work that only the test's thread could run.
    TEST(HierarchyWalk, AnAllocationThatFailsEndsTheSearchOnce)
    {
        for (const bool withService : {false, true})
        {
            SCOPED_TRACE(withService ? "manual service" : "no service");
            TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Manual);
            // The hierarchy is built once, outside the injector's scope, so only allocations made
            // by the search itself are made to fail.
            ScriptedHierarchy hierarchy(withService ? &service.Get() : nullptr);
            hierarchy.SetRecording(false);
            AddFoldersAndMachines(hierarchy);
            AddSevenFolders(hierarchy);
            // Numbered in walk order: f is reported before d, and d before e, so a complete search
            // consumes exactly this list in this order.
            const std::vector<std::string> machines = {"M:1", "M:2", "M:3", "M:4"};
            hierarchy.AddChildren(WalkKey("F:f"), {WalkKey(machines[0]), WalkKey(machines[1])});
            hierarchy.AddChildren(WalkKey("F:d"), {WalkKey(machines[2])});
            hierarchy.AddChildren(WalkKey("F:e"), {WalkKey(machines[3])});
            std::size_t failed = 0;
            // Each pass lets one more allocation succeed before the failing one. There is no bound
            // in the header because the number of allocations is not known beforehand; the loop
            // ends on the first pass in which nothing failed.
            for (std::size_t skip = 0;; ++skip)
            {
                // Consumer and handler are new for each pass, so counts and items from an earlier
                // pass cannot hide a missing or a second completion.
                WalkConsumer consumer;
                RecordingHandler handler;
                bool thrown = false;
                std::size_t failures;
                {
                    TestSupport::AllocationFailureInjector failing(skip, 1);
                    try
                    {
                        const boost::shared_ptr<Async::Job> job =
                            Qarn::Zel::FindItemsByType(hierarchy, "M", Query(), consumer, handler);
                        RunDry(service.Get());
                    }
                    catch (const std::bad_alloc&)
                    {
                        thrown = true;
                    }
                    // Read while the injector still exists. The block then closes before the
                    // test's own messages and expectations, which allocate too and must not fail.
                    failures = failing.GetFailures();
                }
                // An exception can leave queued items behind. They are run here while the consumer
                // and handler they may refer to still exist, and so that they do not carry over
                // into the next pass.
                RunDry(service.Get());
                SCOPED_TRACE(testing::Message() << "allocation " << skip);
                if (thrown)
                {
                    // Checked after the second drain, so work left in the queue must not complete
                    // the handler either: the caller learns of the failure through the exception
                    // or the handler, but not both.
                    EXPECT_EQ(handler.GetCount(), 0);
                    continue;
                }
                ASSERT_EQ(handler.GetCount(), 1);
                // A search may get over a failed allocation, but then it has to deliver every
                // machine; a success with items missing would hide the failure.
                if (handler.GetResult().Succeeded())
                {
                    EXPECT_EQ(consumer.consumed, machines);
                }
                else
                {
                    // The service reports a delivery that threw as work that threw.
                    const std::uint32_t workThrew =
                        withService ? Async::kOperationUnknownExceptionCode : Common::kOutOfMemoryCode;
                    // The code may stand anywhere in the chain, since where the allocation failed
                    // decides which records lie around it.
                    EXPECT_THAT(TestSupport::ChainCodes(handler.GetResult()),
                        testing::Contains(testing::AnyOf(Common::kOutOfMemoryCode, workThrew)));
                    ++failed;
                }
                // Without a failure the search needed no more than the allocations let through, so
                // every one of them has had its turn.
                if (failures == 0)
                    break;
            }
            // Guards against a loop that proves nothing: at least one failed allocation must have
            // reached the handler as an error.
            EXPECT_GT(failed, 0U);
        }
    }

    // The failure of a report ends that item's walk as it came; a walk that
    // followed children ends with its first failed child's error, where the
    // code that stops a composition is a success.
    TEST(HierarchyWalk, AFailureWithTheCodeThatStopsACompositionEndsOnlyTheWalkBelowIt)
    {
        // Distinct tags show which of the two failures arrived, and whether it arrived unchanged.
        const Common::Error stop(0x73ULL, Async::kStopCompositionCode, "stopped");
        const Common::Error other(0x74ULL, kHierarchyFailure, "failed");
        typedef testing::Matcher<const Common::Error&> Record;
        // The rule applies level by level. When a fails with the stop code, r finds a as its first
        // failed child and ends as a success, so b's failure is dropped. When c fails with it, the
        // walk of a ends as a success instead, so b is the first failed child of r and its error
        // is reported.
        struct Case
        {
            const char* name;
            std::vector<std::pair<const char*, Common::Error>> failing;
            std::vector<Record> chain;
            std::vector<std::string> reports;
        };
        // r -> a, b; a -> c.
        const Case cases[] = {
            {"the walked key's own report", {{"F:r", stop}},
                {TestSupport::ErrorIs(Async::kStopCompositionCode, TestSupport::LineTagIs(0x73))}, {"F:r"}},
            {"a child's report, before a sibling's failure", {{"F:a", stop}, {"F:b", other}}, {},
                {"F:r", "F:a", "F:b"}},
            {"a grandchild's report, before an uncle's failure", {{"F:c", stop}, {"F:b", other}},
                {TestSupport::ErrorIs(kHierarchyFailure, TestSupport::LineTagIs(0x74))}, {"F:r", "F:a", "F:c", "F:b"}},
            {"a child's report, after a sibling's failure", {{"F:a", other}, {"F:b", stop}},
                {TestSupport::ErrorIs(kHierarchyFailure, TestSupport::LineTagIs(0x74))}, {"F:r", "F:a", "F:b"}},
        };
        for (const bool withService : {false, true})
        {
            TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Manual);
            for (const Case& c : cases)
            {
                SCOPED_TRACE(testing::Message() << c.name << (withService ? ", manual service" : ""));
                ScriptedHierarchy hierarchy(withService ? &service.Get() : nullptr);
                // No root is set, as FollowHierarchy begins with the report of the given key and
                // resolves nothing.
                hierarchy.AddChildren(WalkKey("F:r"), {WalkKey("F:a"), WalkKey("F:b")});
                hierarchy.AddChildren(WalkKey("F:a"), {WalkKey("F:c")});
                for (const auto& failing : c.failing)
                    hierarchy.FailReport(WalkKey(failing.first), failing.second);
                ListRouter router({});
                bool stopFlag = false;
                RecordingHandler handler;
                const boost::shared_ptr<Async::Job> job =
                    Qarn::Zel::FollowHierarchy(hierarchy, WalkKey("F:r"), Query(), router, stopFlag, handler);
                RunDry(service.Get());
                ASSERT_EQ(handler.GetCount(), 1);
                EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(c.chain));
                // The siblings are still walked after a failure with the stop code: b is reported
                // in each case but the first, where r's own report fails and its children are not
                // followed.
                EXPECT_EQ(WalkTexts(hierarchy.Reported()), c.reports);
            }
        }
    }
}

namespace
{
    // Records the host environment each report is asked for in.
    class EnvironmentRecordingHierarchy : public ScriptedHierarchy
    {
    public:
        explicit EnvironmentRecordingHierarchy(Async::Service* service) : ScriptedHierarchy(service) {}

        boost::shared_ptr<Async::Job> ReportChildren(const Qarn::Zel::ItemKey& key, const Query& query,
            Qarn::Zel::ItemConsumer& consumer, Async::ActionHandler& handler) override
        {
            // Noted before the call is passed on, because a report that completes inside it could
            // ask for the next one, whose entry must come later.
            environments.push_back(Host::ExecutionService::GetCurrentEnvironmentId());
            return ScriptedHierarchy::ReportChildren(key, query, consumer, handler);
        }

        // One entry for each request, in the order of the requests, so it lines up with
        // Reported().
        std::vector<std::uint32_t> environments;
    };

    // Each report completes in an environment of its own, as on another
    // thread of the host; the reports that follow, the later children and
    // the walk below a resolved root included, are asked for in the
    // environment of the walk's caller.
    TEST(HierarchyWalk, EveryReportIsAskedForInTheEnvironmentOfTheWalksCaller)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Manual);
        // The two entry points reach the first report differently: FollowHierarchy asks for it
        // inside the starting call, BeginFollowHierarchy only after the resolve has completed in a
        // foreign environment.
        for (const bool fromTheRoot : {false, true})
        {
            SCOPED_TRACE(fromTheRoot ? "from the root" : "below a key");
            // r -> a, b, c; a -> d; b -> e.
            EnvironmentRecordingHierarchy hierarchy(&service.Get());
            hierarchy.SetRoot(WalkKey("F:r"));
            hierarchy.AddChildren(WalkKey("F:r"), {WalkKey("F:a"), WalkKey("F:b"), WalkKey("F:c")});
            hierarchy.AddChildren(WalkKey("F:a"), {WalkKey("F:d")});
            hierarchy.AddChildren(WalkKey("F:b"), {WalkKey("F:e")});
            // Taken before the walk starts, since this is the environment that each request has to
            // be made in.
            const std::uint32_t caller = Host::ExecutionService::GetCurrentEnvironmentId();
            ListRouter router({});
            bool stopFlag = false;
            RecordingHandler handler;
            const boost::shared_ptr<Async::Job> job = fromTheRoot
                ? Qarn::Zel::BeginFollowHierarchy(hierarchy, WalkKey("F:r"), Query(), router, handler)
                : Qarn::Zel::FollowHierarchy(hierarchy, WalkKey("F:r"), Query(), router, stopFlag, handler);
            std::set<std::uint32_t> completing;
            for (;;)
            {
                // A fresh id for each step. If the walk simply went on in the environment of the
                // completing step, the recorded ids would differ from the caller's and from each
                // other.
                const std::uint32_t other = Host::ExecutionService::NewEnvironmentId();
                completing.insert(other);
                const std::uint32_t previous = Host::ExecutionService::SwapCurrentEnvironment(other);
                const bool ran = service->RunOne();
                // Restored before the loop can end, so neither the assertions nor the second pass
                // run in a foreign environment.
                Host::ExecutionService::SwapCurrentEnvironment(previous);
                if (!ran)
                    break;
            }
            ASSERT_EQ(handler.GetCount(), 1);
            EXPECT_TRUE(handler.GetResult().IsEmpty());
            EXPECT_EQ(WalkTexts(hierarchy.Reported()),
                (std::vector<std::string>{"F:r", "F:a", "F:d", "F:b", "F:e", "F:c"}));
            // Six reports, one for each of r, a, d, b, e and c, and the caller's id for each.
            EXPECT_EQ(hierarchy.environments, std::vector<std::uint32_t>(6, caller));
            // Makes the comparison above meaningful: had a step run under the caller's own id,
            // equal ids would not show that the walk switched back.
            EXPECT_EQ(completing.count(caller), 0U);
        }
    }
}
