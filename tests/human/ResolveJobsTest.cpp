/*
 * Checks which item a textual path resolves to, which keys are asked for their children on the
 * way, and how a resolve ends on failure or cancel. Most tests script a hierarchy, pass it to
 * Resolve and compare the returned Outcome, where an empty delivery with a succeeded result means
 * that nothing matched. Those hierarchies have no service and work inline, so the job is over when
 * the start call returns. The cancel test instead steps a manual service by hand to stop at a
 * chosen point.
 */
#include "human/ResolveJobs.h"
#include "human/ResolveSamples.h"

#include "async/Errors.h"
#include "support/AsyncDoubles.h"
#include "support/BoundedWait.h"
#include "support/ErrorCode.h"
#include "support/ScopedAsyncService.h"
#include "support/ScriptedHierarchy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace
{
    using namespace ResolveSamples;
    using Qarn::Human::ResolveCandidate;
    using Qarn::Human::ResolvePathJob;
    using Qarn::Human::StartResolveInitiatingJob;
    using Qarn::Human::StringList;
    using TestSupport::CatalogueMessageIs;
    using TestSupport::ErrorIs;
    using TestSupport::RecordingHandler;

    // Scripted into the hierarchy's failure, so finding it in a result chain shows that the
    // hierarchy's own error came through the jobs.
    const std::uint32_t kHierarchyFailure = 0x1230042;

    // What is left of one resolve after its job, handler and consumer are gone; the values are
    // copied out before those go out of scope.
    struct Outcome
    {
        Common::Error result;
        int completions;
        // The keys handed to the consumer, in order of delivery.
        std::vector<ItemKey> delivered;
        // The keys the hierarchy was asked to report children of, in order and with repeats, which
        // is what lets a test count the requests for one key.
        std::vector<ItemKey> reported;
    };

    // Inline deliveries, under a bound: a walk that loops never completes.
    Outcome Resolve(ScriptedHierarchy& hierarchy, const Roots& roots, const Common::WString& path)
    {
        Outcome outcome;
        TestSupport::FinishWithin(std::chrono::seconds(10), [&] {
            DeliveryConsumer consumer;
            RecordingHandler handler;
            const boost::shared_ptr<Async::Job> job =
                StartResolveInitiatingJob(path, Query(), consumer, Info(roots), hierarchy, handler);
            // Read without waiting, which holds only for a hierarchy built without a service. With
            // a pool or a manual service the job could still be running here.
            outcome.result = handler.GetResult();
            outcome.completions = handler.GetCount();
            outcome.delivered = consumer.keys;
        });
        // Taken from the hierarchy and not from the job, so it also covers requests made before a
        // failure.
        outcome.reported = hierarchy.Reported();
        return outcome;
    }

    bool Contains(const std::vector<ItemKey>& keys, const ItemKey& key)
    {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    }

    // One row of the path table: a way to fill an empty hierarchy, the roots and path to resolve,
    // and what must come of it.
    struct ResolveCase
    {
        const char* name;
        // Called once on a fresh hierarchy, so no row sees items or names set by another.
        std::function<void(ScriptedHierarchy&)> build;
        Roots roots;
        Common::WString path;
        // Empty: nothing is delivered.
        std::vector<ItemKey> delivered;
        // Keys whose children must never be asked for.
        std::vector<ItemKey> untouched;
    };

    // Builds the rows. Those on ordinary matching share one hierarchy through the standard lambda;
    // the others script the smallest hierarchy that shows their rule. A row's untouched keys
    // matter where the delivery alone would not tell a search that stopped in time from one that
    // went on and found nothing more.
    std::vector<ResolveCase> ResolveCases()
    {
        // host1: vm1, group g (vm2, and vm3 below a group named "grp"), a hidden vm "secret".
        const auto standard = [](ScriptedHierarchy& h) {
            AddTypes(h);
            // The second host's name contains a separator. The path "a/b" must match it whole,
            // while "a/b/c" delivers nothing although the host does have a child "c".
            h.AddChildren(kRoot, {HostKey(u"host1"), HostKey(u"a/b")});
            h.AddChildren(HostKey(u"host1"), {VmKey(u"secret"), VmKey(u"vm1"), GroupKey(u"g"), GroupKey(u"grp")});
            // Hiding keeps the path element "secret", so the name alone would match and only the
            // route type keeps "host1/secret" from resolving.
            Hide(h, VmKey(u"secret"));
            h.AddChildren(GroupKey(u"g"), {VmKey(u"vm2")});
            h.AddChildren(GroupKey(u"grp"), {VmKey(u"vm3")});
            h.AddChildren(HostKey(u"a/b"), {VmKey(u"c")});
        };
        // The lambdas below capture this key by value, because they run after this function has
        // returned.
        const ItemKey fixedRoot(u"fixed", "Folder");
        return {
            {"one element per level", standard, kHostRoots, u"host1/vm1", {VmKey(u"vm1")}, {}},
            {"case differs", standard, kHostRoots, u"HOST1/vm1", {}, {}},
            {"a whole first-level name with a separator needs no path job", standard, kHostRoots, u"a/b",
                {HostKey(u"a/b")}, {HostKey(u"a/b")}},
            {"the whole name, then one more level", standard, kHostRoots, u"a/b/c", {}, {}},
            {"a shadow child is looked through", standard, kHostRoots, u"host1\\vm2", {VmKey(u"vm2")}, {}},
            {"a shadow child is matched itself", standard, kHostRoots, u"host1/grp/vm3", {VmKey(u"vm3")}, {}},
            {"a hidden child is not matched", standard, kHostRoots, u"host1/secret", {}, {}},
            {"a path that ends inside the hierarchy", standard, kHostRoots, u"host1", {HostKey(u"host1")},
                {HostKey(u"host1")}},
            {"a partial path", standard, kHostRoots, u"host1/vm1/deeper", {}, {}},
            {"separators only", standard, kHostRoots, u"\\", {}, {HostKey(u"host1"), HostKey(u"a/b")}},
            {"separators only, several", standard, kHostRoots, u"\\\\", {}, {HostKey(u"host1")}},
            {"matched by displayed name",
                [](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(kRoot, {HostKey(u"h")});
                    // The path element is "element" and the displayed name "Server", so
                    // "Server/Machine" can resolve only if displayed names are compared. The
                    // machine below is set up in the same way.
                    Name(h, HostKey(u"h"), u"element", u"Server");
                    h.AddChildren(HostKey(u"h"), {VmKey(u"m")});
                    Name(h, VmKey(u"m"), u"other", u"Machine");
                },
                {{"Host"}, {}, true}, u"Server/Machine", {VmKey(u"m")}, {}},
            {"a shadow first-level item is never matched, its children are",
                [fixedRoot](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(fixedRoot, {GroupKey(u"x"), HostKey(u"y")});
                    // The group and the host share the name "x" and differ in type. The expected
                    // key has type "Host", which shows that the group was passed over and its
                    // child matched.
                    h.AddChildren(GroupKey(u"x"), {HostKey(u"x")});
                },
                {{}, {fixedRoot}, false}, u"x", {HostKey(u"x")}, {}},
            {"a fixed root is not matched itself",
                [fixedRoot](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(fixedRoot, {HostKey(u"y")});
                },
                {{}, {fixedRoot}, false}, u"fixed", {}, {}},
            {"a hidden first-level item is neither matched nor looked through",
                [fixedRoot](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(fixedRoot, {HostKey(u"x"), GroupKey(u"g")});
                    Hide(h, HostKey(u"x"));
                    Hide(h, GroupKey(u"g"));
                    // This machine would match the path "x" if the hidden group were looked
                    // through, so the empty delivery is a real check of the rule.
                    h.AddChildren(GroupKey(u"g"), {VmKey(u"x")});
                },
                {{}, {fixedRoot}, false}, u"x", {}, {GroupKey(u"g")}},
            {"a hidden shadow child is not looked through",
                [](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(kRoot, {HostKey(u"h")});
                    h.AddChildren(HostKey(u"h"), {GroupKey(u"g")});
                    Hide(h, GroupKey(u"g"));
                    // Without the hidden group in between, "h/v" would find this machine. The
                    // group must not even be asked for its children.
                    h.AddChildren(GroupKey(u"g"), {VmKey(u"v")});
                },
                kHostRoots, u"h/v", {}, {GroupKey(u"g")}},
            {"the second first-level candidate when the first leads nowhere",
                [](ScriptedHierarchy& h) {
                    AddTwoNamedDup(h);
                    // The first "dup" has only "y", so its path job ends without a delivery and
                    // the search has to go on to the second one for "z".
                    h.AddChildren(HostKey(u"one"), {VmKey(u"y")});
                    h.AddChildren(HostKey(u"two"), {VmKey(u"z")});
                },
                kHostRoots, u"dup/z", {VmKey(u"z")}, {}},
            {"the first candidate that delivers ends the search",
                [](ScriptedHierarchy& h) {
                    AddTwoNamedDup(h);
                    h.AddChildren(HostKey(u"one"), {VmKey(u"z")});
                    h.AddChildren(HostKey(u"two"), {VmKey(u"z2")});
                    // Gives the second host a machine that also answers to "z". It would be
                    // delivered if the search went on, so both the single delivery and the
                    // untouched host "two" prove the stop.
                    Name(h, VmKey(u"z2"), u"z");
                },
                kHostRoots, u"dup/z", {VmKey(u"z")}, {HostKey(u"two")}},
            {"siblings of a matching child that leads nowhere are not tried",
                [](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(kRoot, {HostKey(u"p")});
                    h.AddChildren(HostKey(u"p"), {VmKey(u"q1"), VmKey(u"q2")});
                    Name(h, VmKey(u"q1"), u"q");
                    Name(h, VmKey(u"q2"), u"q");
                    // Only the second "q" leads to "r". The walk commits to the first matching
                    // child, q1, which has no children, so "p/q/r" finds nothing. Below the first
                    // level there is no going back to a sibling, unlike the retry among
                    // first-level candidates.
                    h.AddChildren(VmKey(u"q2"), {VmKey(u"r")});
                },
                kHostRoots, u"p/q/r", {}, {VmKey(u"q2")}},
            {"a cycle through shadow items in the search phase",
                [fixedRoot](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(fixedRoot, {GroupKey(u"s1")});
                    h.AddChildren(GroupKey(u"s1"), {GroupKey(u"s2")});
                    // The second group lists both the first group and itself, which gives a loop
                    // of two and a loop of one. A search that did not remember visited groups
                    // would never finish.
                    h.AddChildren(GroupKey(u"s2"), {GroupKey(u"s1"), GroupKey(u"s2")});
                },
                {{}, {fixedRoot}, false}, u"nothing", {}, {}},
            {"a cycle through shadow items below a candidate",
                [](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(kRoot, {HostKey(u"c")});
                    h.AddChildren(HostKey(u"c"), {GroupKey(u"s1")});
                    // The group also lists the candidate host above it, so the loop leads back to
                    // the item at which the path job began.
                    h.AddChildren(GroupKey(u"s1"), {GroupKey(u"s2"), HostKey(u"c")});
                    h.AddChildren(GroupKey(u"s2"), {GroupKey(u"s1"), GroupKey(u"s2")});
                },
                kHostRoots, u"c/none", {}, {}},
            {"a cycle through a matched shadow item",
                [](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(kRoot, {HostKey(u"c")});
                    h.AddChildren(HostKey(u"c"), {GroupKey(u"s")});
                    // The group is its own child. Each "s" in "c/s/s/s/none" can match it again,
                    // so a group met on one level has to stay usable on the next, while the search
                    // for "none" must still end.
                    h.AddChildren(GroupKey(u"s"), {GroupKey(u"s")});
                },
                kHostRoots, u"c/s/s/s/none", {}, {}},
        };
    }

    // Runs each row on its own hierarchy. Finding nothing is a success with an empty delivery, so
    // all rows expect one completion and no error, whether or not an item is named.
    TEST(ResolveJobs, ResolvesEachPathToTheItemItNamesOrToNothing)
    {
        for (const ResolveCase& c : ResolveCases())
        {
            SCOPED_TRACE(c.name);
            ScriptedHierarchy hierarchy;
            c.build(hierarchy);
            const Outcome outcome = Resolve(hierarchy, c.roots, c.path);
            EXPECT_EQ(outcome.completions, 1);
            EXPECT_TRUE(outcome.result.Succeeded()) << outcome.result.GetCode();
            EXPECT_EQ(outcome.delivered, c.delivered);
            // Delivery of a key and a request for its children are separate things: in the "host1"
            // row the host is delivered and yet must not be asked for its children.
            for (const ItemKey& key : c.untouched)
                EXPECT_FALSE(Contains(outcome.reported, key));
        }
    }

    // Counts the requests in a hierarchy with loops, where the result alone would not show
    // repeated work.
    TEST(ResolveJobs, AKeyIsAskedForItsChildrenOnceOnALevel)
    {
        ScriptedHierarchy hierarchy;
        AddTypes(hierarchy);
        hierarchy.AddChildren(kRoot, {HostKey(u"c")});
        hierarchy.AddChildren(HostKey(u"c"), {GroupKey(u"s1")});
        // Here s1 is reached from "c" and again from s2, while s2 is reached from s1 and from
        // itself. Each has two ways in and may still be asked only once.
        hierarchy.AddChildren(GroupKey(u"s1"), {GroupKey(u"s2"), HostKey(u"c")});
        hierarchy.AddChildren(GroupKey(u"s2"), {GroupKey(u"s1"), GroupKey(u"s2")});
        const Outcome outcome = Resolve(hierarchy, kHostRoots, u"c/none");
        EXPECT_TRUE(outcome.result.Succeeded());
        EXPECT_EQ(std::count(outcome.reported.begin(), outcome.reported.end(), GroupKey(u"s1")), 1);
        EXPECT_EQ(std::count(outcome.reported.begin(), outcome.reported.end(), GroupKey(u"s2")), 1);
        // The host is asked once as the candidate. Met again below s1 it is neither named "none"
        // nor of the shadow type, so it is not asked a second time.
        EXPECT_EQ(std::count(outcome.reported.begin(), outcome.reported.end(), HostKey(u"c")), 1);
    }

    // Both checks come before any request to the hierarchy, and the one for roots comes first:
    // with neither roots nor path the error is the one about the type. A fixed root alone is
    // enough to pass the first check.
    TEST(ResolveJobs, FailsBeforeSearchingWithoutRootsOrWithoutAPath)
    {
        struct
        {
            Roots roots;
            Common::WString path;
            std::uint32_t code;
            Common::WString text;
        } const cases[] = {
            {{{}, {}, false}, u"", 0x14B0019,
                u"ZEL: в расширении типа \"Disk view\" нет информации о том, как вычислить тип."},
            {{{}, {}, false}, u"host1", 0x14B0019,
                u"ZEL: в расширении типа \"Disk view\" нет информации о том, как вычислить тип."},
            {kHostRoots, u"", 0x14B000F, u"Альтернативный путь к элементу ZEL недопустим \"Disk view,\"."},
            {{{}, {HostKey(u"host1")}, false}, u"", 0x14B000F,
                u"Альтернативный путь к элементу ZEL недопустим \"Disk view,\"."},
        };
        for (const auto& c : cases)
        {
            ScriptedHierarchy hierarchy;
            AddTypes(hierarchy);
            // The hierarchy does hold "host1", so the row with that path would find an item if the
            // search started in spite of the missing roots.
            hierarchy.AddChildren(kRoot, {HostKey(u"host1")});
            const Outcome outcome = Resolve(hierarchy, c.roots, c.path);
            EXPECT_EQ(outcome.completions, 1);
            // The quoted text in the path error is the type name, a comma and the path. With an
            // empty path it ends right after the comma, as in "Disk view,".
            EXPECT_THAT(outcome.result, TestSupport::ChainIs(ErrorIs(c.code, CatalogueMessageIs(c.text))));
            EXPECT_TRUE(outcome.delivered.empty());
            EXPECT_TRUE(hierarchy.Reported().empty());
            EXPECT_TRUE(hierarchy.Resolved().empty());
        }
    }

    // Lets a different stage fail in each row and checks that the job ends there, with one
    // completion and without trying the other candidate.
    TEST(ResolveJobs, AFailingStepEndsTheJobWithItsError)
    {
        const Common::Error failure(0x77ULL, kHierarchyFailure, "hierarchy failed");
        struct
        {
            const char* name;
            StringList rootTypes;
            // The hierarchy's report for this key is made to fail. A default key stands for no
            // scripted failure.
            ItemKey failing;
            std::vector<std::uint32_t> chain;
        } const cases[] = {
            // The candidate found first would resolve the path. The jobs add
            // nothing; the search by type, a one-step job whose walk fails
            // inside its start, names itself.
            {"an unknown root type", {"Host", "Nope"}, ItemKey(), {0x14B0015}},
            {"a report of the search phase", {"Host"}, kRoot, {Async::kDescriptionCode, kHierarchyFailure}},
            {"a report of a path job", {"Host"}, HostKey(u"one"), {kHierarchyFailure}},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            ScriptedHierarchy hierarchy;
            AddTwoNamedDup(hierarchy);
            hierarchy.AddChildren(HostKey(u"one"), {VmKey(u"x")});
            // Of the two hosts named "dup", only the second has a "z". If an error were taken for
            // a candidate that leads nowhere, the search would move on to this host and deliver
            // its machine.
            hierarchy.AddChildren(HostKey(u"two"), {VmKey(u"z")});
            // In the first row the error comes from the root type "Nope", which is not among the
            // added types. The valid "Host" listed before it does not save the resolve.
            if (!(c.failing == ItemKey()))
                hierarchy.FailReport(c.failing, failure);
            const Outcome outcome = Resolve(hierarchy, {c.rootTypes, {}, false}, u"dup/z");
            EXPECT_EQ(outcome.completions, 1);
            EXPECT_THAT(outcome.result, TestSupport::ChainIs(c.chain));
            EXPECT_TRUE(outcome.delivered.empty());
            EXPECT_FALSE(Contains(outcome.reported, HostKey(u"two")));
        }
    }

    // Offers four items that answer to "x": two hosts, a folder and a machine below a fixed root.
    // The first host wins and the remaining roots are not searched.
    TEST(ResolveJobs, OneResolveDeliversAtMostOneItem)
    {
        ScriptedHierarchy hierarchy;
        AddTypes(hierarchy);
        const ItemKey fixedRoot(u"fixed", "Folder");
        hierarchy.AddChildren(kRoot, {HostKey(u"x"), HostKey(u"x2"), ItemKey(u"x", "Folder")});
        // Gives the second host the same path element as the first, so the type search has two
        // matches within a single root type.
        Name(hierarchy, HostKey(u"x2"), u"x");
        hierarchy.AddChildren(fixedRoot, {VmKey(u"x")});
        const Outcome outcome = Resolve(hierarchy, {{"Host", "Folder"}, {fixedRoot}, false}, u"x");
        EXPECT_TRUE(outcome.result.Succeeded());
        EXPECT_EQ(outcome.delivered, std::vector<ItemKey>({HostKey(u"x")}));
        // Root types are searched before fixed roots here, so a delivery from the first of them
        // leaves the fixed root unasked.
        EXPECT_FALSE(Contains(outcome.reported, fixedRoot));
    }

    // Uses a service that does work only when RunOne is called, so the cancel can be placed
    // between the request for the first candidate's children and the handling of that report.
    TEST(ResolveJobs, CancelWhileAPathJobRunsEndsBothJobsOnce)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Manual);
        ScriptedHierarchy hierarchy(&service.Get());
        AddTwoNamedDup(hierarchy);
        hierarchy.AddChildren(HostKey(u"one"), {VmKey(u"z")});
        // Both hosts could resolve "dup/z". If the cancelled path job were treated as one that
        // found nothing, the second host would be asked and would deliver.
        hierarchy.AddChildren(HostKey(u"two"), {VmKey(u"z")});

        DeliveryConsumer consumer;
        RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job =
            StartResolveInitiatingJob(u"dup/z", Query(), consumer, Info(kHostRoots), hierarchy, handler);
        // Until the first candidate's report is queued.
        while (!Contains(hierarchy.Reported(), HostKey(u"one")))
            ASSERT_TRUE(service->RunOne());
        // The report for "one" has been requested but its machine has not been delivered yet, so
        // the consumer must stay empty.
        job->Cancel();
        // Drains the queue until RunOne finds no more work. The jobs can then end, and a
        // completion sent twice would be seen in the count.
        while (service->RunOne())
        {
        }
        EXPECT_EQ(handler.GetCount(), 1);
        // The cancelled report's work names its data-binding job.
        EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(TestSupport::DataBindingJobRecord(), Async::kCancelledCode));
        EXPECT_TRUE(consumer.keys.empty());
        EXPECT_FALSE(Contains(hierarchy.Reported(), HostKey(u"two")));
    }

    // Reads the descriptions of both kinds of job. The path job's text joins the type name and the
    // path with a comma, so "Disk view" and "host1/vm1" give 'Disk view,host1/vm1'.
    TEST(ResolveJobs, APathJobDescribesTheTypeAndThePath)
    {
        ScriptedHierarchy hierarchy;
        DeliveryConsumer consumer;
        bool done = false;
        // The pattern pointer is null, which is enough because the job is only described and never
        // started.
        const ResolveCandidate candidate{HostKey(u"host1"), boost::shared_ptr<Qarn::Human::ItemResolvePattern>()};
        const ResolvePathJob job(candidate, u"host1/vm1", Query(), consumer, done, Info(kHostRoots), hierarchy);
        EXPECT_EQ(job.Describe().text, u"ZEL resolves items by alternative path 'Disk view,host1/vm1'.");

        RecordingHandler handler;
        // The empty path makes this job fail at once, but the start call still returns it, so its
        // description can be read after completion.
        const boost::shared_ptr<Async::Job> initiating =
            StartResolveInitiatingJob(u"", Query(), consumer, Info(kHostRoots), hierarchy, handler);
        EXPECT_EQ(initiating->Describe().text, u"Undefined job");
    }
}
