#include "human/ResolveJobs.h"

#include "async/Errors.h"
#include "items/ReadOnlyItem.h"
#include "items/human/ResolutionTraits.h"
#include "por/InMemoryUnitFactory.h"
#include "por/UnitSamples.h"
#include "por/UnitUtilities.h"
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
    using Qarn::Human::ResolveCandidate;
    using Qarn::Human::ResolvePathJob;
    using Qarn::Human::StartResolveInitiatingJob;
    using Qarn::Human::StringList;
    using Qarn::Human::TypeResolveInfo;
    using Qarn::Zel::ItemKey;
    using Samples::Factory;
    using TestSupport::CatalogueMessageIs;
    using TestSupport::ChainCodes;
    using TestSupport::ErrorIs;
    using TestSupport::RecordingHandler;
    using TestSupport::ScriptedHierarchy;

    typedef boost::shared_ptr<const Por::View::Unit> Query;

    const std::uint32_t kHierarchyFailure = 0x1230042;

    // Item types: machines below hosts below the root, groups (the shadow
    // layer) below the root, hosts and machines.
    const ItemKey kRoot(u"root", "Root");

    ItemKey Host(const Common::WString& name) { return ItemKey(name, "Host"); }
    ItemKey Vm(const Common::WString& name) { return ItemKey(name, "Vm"); }
    ItemKey Group(const Common::WString& name) { return ItemKey(name, "Grp"); }

    void AddTypes(ScriptedHierarchy& hierarchy)
    {
        hierarchy.AddType("Root", {});
        hierarchy.AddType("Host", {"Root"});
        hierarchy.AddType("Folder", {"Root"});
        hierarchy.AddType("Grp", {"Root", "Host", "Vm"});
        hierarchy.AddType("Vm", {"Host", "Grp"});
        hierarchy.SetRoot(kRoot);
    }

    // An item whose path element and displayed name differ from its key.
    void Name(ScriptedHierarchy& hierarchy, const ItemKey& key, const Common::WString& pathElement,
        const Common::WString& displayedName = u"shown")
    {
        hierarchy.SetItem(std::auto_ptr<Qarn::Zel::Item>(new Qarn::Zel::ReadOnlyItem(
            key, pathElement, {}, displayedName, std::auto_ptr<Por::View::Unit>())));
    }

    // Named by its LocalID, with a negative route type.
    void Hide(ScriptedHierarchy& hierarchy, const ItemKey& key)
    {
        std::auto_ptr<Por::Construction::Unit> data = Factory().CreateComposite();
        Qarn::Human::SetHumanRouteType(*data, -1, Factory());
        hierarchy.SetItem(std::auto_ptr<Qarn::Zel::Item>(new Qarn::Zel::ReadOnlyItem(
            key, key.LocalID, {}, u"shown", std::auto_ptr<Por::View::Unit>(data.release()))));
    }

    struct Roots
    {
        StringList types;
        std::vector<ItemKey> fixed;
        bool byDisplayName;
    };

    TypeResolveInfo Info(const Roots& roots)
    {
        std::auto_ptr<Por::Construction::Unit> extensions = Factory().CreateComposite();
        if (!roots.types.empty())
            Qarn::Human::SetResolveRoots(*extensions, roots.types, Factory());
        if (!roots.fixed.empty())
            Qarn::Human::SetFixedResolveRoots(*extensions, roots.fixed, Factory());
        Qarn::Human::SetResolveShadowLayer(*extensions, StringList({"Grp"}), Factory());
        if (roots.byDisplayName)
        {
            std::auto_ptr<Por::Construction::Unit> flag = Factory().CreateValue(true);
            Por::Util::AddProperty(*extensions, Qarn::Human::Traits::HumanMatchByDisplayName, flag, Factory());
        }
        const Qarn::Zel::ItemType type("Resolved", false, std::auto_ptr<Por::View::Unit>(extensions.release()));
        TypeResolveInfo info;
        info.TypeName = u"Disk view";
        info.Settings.Load(type);
        return info;
    }

    const Roots kHostRoots = {{"Host"}, {}, false};

    // Keeps the keys of what it is handed; takes nothing.
    class DeliveryConsumer : public Qarn::Zel::ItemConsumer
    {
    public:
        bool Consume(std::auto_ptr<Qarn::Zel::Item>& item) override
        {
            keys.push_back(item->Key());
            return false;
        }

        std::vector<ItemKey> keys;
    };

    struct Outcome
    {
        Common::Error result;
        int completions;
        std::vector<ItemKey> delivered;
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
            outcome.result = handler.GetResult();
            outcome.completions = handler.GetCount();
            outcome.delivered = consumer.keys;
        });
        outcome.reported = hierarchy.Reported();
        return outcome;
    }

    bool Contains(const std::vector<ItemKey>& keys, const ItemKey& key)
    {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    }

    struct ResolveCase
    {
        const char* name;
        std::function<void(ScriptedHierarchy&)> build;
        Roots roots;
        Common::WString path;
        // Empty: nothing is delivered.
        std::vector<ItemKey> delivered;
        // Keys whose children must never be asked for.
        std::vector<ItemKey> untouched;
    };

    std::vector<ResolveCase> ResolveCases()
    {
        // host1: vm1, group g (vm2, and vm3 below a group named "grp"), a hidden vm "secret".
        const auto standard = [](ScriptedHierarchy& h) {
            AddTypes(h);
            h.AddChildren(kRoot, {Host(u"host1"), Host(u"a/b")});
            h.AddChildren(Host(u"host1"), {Vm(u"secret"), Vm(u"vm1"), Group(u"g"), Group(u"grp")});
            Hide(h, Vm(u"secret"));
            h.AddChildren(Group(u"g"), {Vm(u"vm2")});
            h.AddChildren(Group(u"grp"), {Vm(u"vm3")});
            h.AddChildren(Host(u"a/b"), {Vm(u"c")});
        };
        const ItemKey fixedRoot(u"fixed", "Folder");
        return {
            {"one element per level", standard, kHostRoots, u"host1/vm1", {Vm(u"vm1")}, {}},
            {"case differs", standard, kHostRoots, u"HOST1/vm1", {}, {}},
            {"a whole first-level name with a separator needs no path job", standard, kHostRoots, u"a/b",
                {Host(u"a/b")}, {Host(u"a/b")}},
            {"the whole name, then one more level", standard, kHostRoots, u"a/b/c", {}, {}},
            {"a shadow child is looked through", standard, kHostRoots, u"host1\\vm2", {Vm(u"vm2")}, {}},
            {"a shadow child is matched itself", standard, kHostRoots, u"host1/grp/vm3", {Vm(u"vm3")}, {}},
            {"a hidden child is not matched", standard, kHostRoots, u"host1/secret", {}, {}},
            {"a path that ends inside the hierarchy", standard, kHostRoots, u"host1", {Host(u"host1")},
                {Host(u"host1")}},
            {"a partial path", standard, kHostRoots, u"host1/vm1/deeper", {}, {}},
            {"separators only", standard, kHostRoots, u"\\", {}, {Host(u"host1"), Host(u"a/b")}},
            {"separators only, several", standard, kHostRoots, u"\\\\", {}, {Host(u"host1")}},
            {"matched by displayed name",
                [](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(kRoot, {Host(u"h")});
                    Name(h, Host(u"h"), u"element", u"Server");
                    h.AddChildren(Host(u"h"), {Vm(u"m")});
                    Name(h, Vm(u"m"), u"other", u"Machine");
                },
                {{"Host"}, {}, true}, u"Server/Machine", {Vm(u"m")}, {}},
            {"a shadow first-level item is never matched, its children are",
                [fixedRoot](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(fixedRoot, {Group(u"x"), Host(u"y")});
                    h.AddChildren(Group(u"x"), {Host(u"x")});
                },
                {{}, {fixedRoot}, false}, u"x", {Host(u"x")}, {}},
            {"a fixed root is not matched itself",
                [fixedRoot](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(fixedRoot, {Host(u"y")});
                },
                {{}, {fixedRoot}, false}, u"fixed", {}, {}},
            {"a hidden first-level item is neither matched nor looked through",
                [fixedRoot](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(fixedRoot, {Host(u"x"), Group(u"g")});
                    Hide(h, Host(u"x"));
                    Hide(h, Group(u"g"));
                    h.AddChildren(Group(u"g"), {Vm(u"x")});
                },
                {{}, {fixedRoot}, false}, u"x", {}, {Group(u"g")}},
            {"a hidden shadow child is not looked through",
                [](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(kRoot, {Host(u"h")});
                    h.AddChildren(Host(u"h"), {Group(u"g")});
                    Hide(h, Group(u"g"));
                    h.AddChildren(Group(u"g"), {Vm(u"v")});
                },
                kHostRoots, u"h/v", {}, {Group(u"g")}},
            {"the second first-level candidate when the first leads nowhere",
                [](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(kRoot, {Host(u"one"), Host(u"two")});
                    Name(h, Host(u"one"), u"dup");
                    Name(h, Host(u"two"), u"dup");
                    h.AddChildren(Host(u"one"), {Vm(u"y")});
                    h.AddChildren(Host(u"two"), {Vm(u"z")});
                },
                kHostRoots, u"dup/z", {Vm(u"z")}, {}},
            {"the first candidate that delivers ends the search",
                [](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(kRoot, {Host(u"one"), Host(u"two")});
                    Name(h, Host(u"one"), u"dup");
                    Name(h, Host(u"two"), u"dup");
                    h.AddChildren(Host(u"one"), {Vm(u"z")});
                    h.AddChildren(Host(u"two"), {Vm(u"z2")});
                    Name(h, Vm(u"z2"), u"z");
                },
                kHostRoots, u"dup/z", {Vm(u"z")}, {Host(u"two")}},
            {"siblings of a matching child that leads nowhere are not tried",
                [](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(kRoot, {Host(u"p")});
                    h.AddChildren(Host(u"p"), {Vm(u"q1"), Vm(u"q2")});
                    Name(h, Vm(u"q1"), u"q");
                    Name(h, Vm(u"q2"), u"q");
                    h.AddChildren(Vm(u"q2"), {Vm(u"r")});
                },
                kHostRoots, u"p/q/r", {}, {Vm(u"q2")}},
            {"a cycle through shadow items in the search phase",
                [fixedRoot](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(fixedRoot, {Group(u"s1")});
                    h.AddChildren(Group(u"s1"), {Group(u"s2")});
                    h.AddChildren(Group(u"s2"), {Group(u"s1"), Group(u"s2")});
                },
                {{}, {fixedRoot}, false}, u"nothing", {}, {}},
            {"a cycle through shadow items below a candidate",
                [](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(kRoot, {Host(u"c")});
                    h.AddChildren(Host(u"c"), {Group(u"s1")});
                    h.AddChildren(Group(u"s1"), {Group(u"s2"), Host(u"c")});
                    h.AddChildren(Group(u"s2"), {Group(u"s1"), Group(u"s2")});
                },
                kHostRoots, u"c/none", {}, {}},
            {"a cycle through a matched shadow item",
                [](ScriptedHierarchy& h) {
                    AddTypes(h);
                    h.AddChildren(kRoot, {Host(u"c")});
                    h.AddChildren(Host(u"c"), {Group(u"s")});
                    h.AddChildren(Group(u"s"), {Group(u"s")});
                },
                kHostRoots, u"c/s/s/s/none", {}, {}},
        };
    }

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
            for (const ItemKey& key : c.untouched)
                EXPECT_FALSE(Contains(outcome.reported, key));
        }
    }

    TEST(ResolveJobs, AKeyIsAskedForItsChildrenOnceOnALevel)
    {
        ScriptedHierarchy hierarchy;
        AddTypes(hierarchy);
        hierarchy.AddChildren(kRoot, {Host(u"c")});
        hierarchy.AddChildren(Host(u"c"), {Group(u"s1")});
        hierarchy.AddChildren(Group(u"s1"), {Group(u"s2"), Host(u"c")});
        hierarchy.AddChildren(Group(u"s2"), {Group(u"s1"), Group(u"s2")});
        const Outcome outcome = Resolve(hierarchy, kHostRoots, u"c/none");
        EXPECT_TRUE(outcome.result.Succeeded());
        EXPECT_EQ(std::count(outcome.reported.begin(), outcome.reported.end(), Group(u"s1")), 1);
        EXPECT_EQ(std::count(outcome.reported.begin(), outcome.reported.end(), Group(u"s2")), 1);
        EXPECT_EQ(std::count(outcome.reported.begin(), outcome.reported.end(), Host(u"c")), 1);
    }

    TEST(ResolveJobs, FailsBeforeSearchingWithoutRootsOrWithoutAPath)
    {
        struct
        {
            Roots roots;
            Common::WString path;
            std::uint32_t code;
            Common::WString text;
        } const cases[] = {
            {{{}, {}, false}, u"", 0x14B0019, u"ZEL: в расширении типа \"Disk view\" нет информации о том, как вычислить тип."},
            {{{}, {}, false}, u"host1", 0x14B0019,
                u"ZEL: в расширении типа \"Disk view\" нет информации о том, как вычислить тип."},
            {kHostRoots, u"", 0x14B000F, u"Альтернативный путь к элементу ZEL недопустим \"Disk view,\"."},
            {{{}, {Host(u"host1")}, false}, u"", 0x14B000F,
                u"Альтернативный путь к элементу ZEL недопустим \"Disk view,\"."},
        };
        for (const auto& c : cases)
        {
            ScriptedHierarchy hierarchy;
            AddTypes(hierarchy);
            hierarchy.AddChildren(kRoot, {Host(u"host1")});
            const Outcome outcome = Resolve(hierarchy, c.roots, c.path);
            EXPECT_EQ(outcome.completions, 1);
            EXPECT_THAT(outcome.result, ErrorIs(c.code, CatalogueMessageIs(c.text)));
            EXPECT_TRUE(outcome.delivered.empty());
            EXPECT_TRUE(hierarchy.Reported().empty());
            EXPECT_TRUE(hierarchy.Resolved().empty());
        }
    }

    TEST(ResolveJobs, AFailingStepEndsTheJobWithItsError)
    {
        const Common::Error failure(0x77ULL, kHierarchyFailure, "hierarchy failed");
        struct
        {
            const char* name;
            StringList rootTypes;
            ItemKey failing;
            std::uint32_t code;
        } const cases[] = {
            // The candidate found first would resolve the path.
            {"an unknown root type", {"Host", "Nope"}, ItemKey(), 0x14B0015},
            {"a report of the search phase", {"Host"}, kRoot, kHierarchyFailure},
            {"a report of a path job", {"Host"}, Host(u"one"), kHierarchyFailure},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            ScriptedHierarchy hierarchy;
            AddTypes(hierarchy);
            hierarchy.AddChildren(kRoot, {Host(u"one"), Host(u"two")});
            Name(hierarchy, Host(u"one"), u"dup");
            Name(hierarchy, Host(u"two"), u"dup");
            hierarchy.AddChildren(Host(u"one"), {Vm(u"x")});
            hierarchy.AddChildren(Host(u"two"), {Vm(u"z")});
            if (!(c.failing == ItemKey()))
                hierarchy.FailReport(c.failing, failure);
            const Outcome outcome = Resolve(hierarchy, {c.rootTypes, {}, false}, u"dup/z");
            EXPECT_EQ(outcome.completions, 1);
            EXPECT_THAT(ChainCodes(outcome.result), testing::Contains(c.code));
            EXPECT_TRUE(outcome.delivered.empty());
            EXPECT_FALSE(Contains(outcome.reported, Host(u"two")));
        }
    }

    TEST(ResolveJobs, OneResolveDeliversAtMostOneItem)
    {
        ScriptedHierarchy hierarchy;
        AddTypes(hierarchy);
        const ItemKey fixedRoot(u"fixed", "Folder");
        hierarchy.AddChildren(kRoot, {Host(u"x"), Host(u"x2"), ItemKey(u"x", "Folder")});
        Name(hierarchy, Host(u"x2"), u"x");
        hierarchy.AddChildren(fixedRoot, {Vm(u"x")});
        const Outcome outcome = Resolve(hierarchy, {{"Host", "Folder"}, {fixedRoot}, false}, u"x");
        EXPECT_TRUE(outcome.result.Succeeded());
        EXPECT_EQ(outcome.delivered, std::vector<ItemKey>({Host(u"x")}));
        EXPECT_FALSE(Contains(outcome.reported, fixedRoot));
    }

    TEST(ResolveJobs, CancelWhileAPathJobRunsEndsBothJobsOnce)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Manual);
        ScriptedHierarchy hierarchy(&service.Get());
        AddTypes(hierarchy);
        hierarchy.AddChildren(kRoot, {Host(u"one"), Host(u"two")});
        Name(hierarchy, Host(u"one"), u"dup");
        Name(hierarchy, Host(u"two"), u"dup");
        hierarchy.AddChildren(Host(u"one"), {Vm(u"z")});
        hierarchy.AddChildren(Host(u"two"), {Vm(u"z")});

        DeliveryConsumer consumer;
        RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job =
            StartResolveInitiatingJob(u"dup/z", Query(), consumer, Info(kHostRoots), hierarchy, handler);
        // Until the first candidate's report is queued.
        while (!Contains(hierarchy.Reported(), Host(u"one")))
            ASSERT_TRUE(service->RunOne());
        job->Cancel();
        while (service->RunOne())
        {
        }
        EXPECT_EQ(handler.GetCount(), 1);
        EXPECT_THAT(ChainCodes(handler.GetResult()), testing::Contains(Async::kCancelledCode));
        EXPECT_TRUE(consumer.keys.empty());
        EXPECT_FALSE(Contains(hierarchy.Reported(), Host(u"two")));
    }

    TEST(ResolveJobs, APathJobDescribesTheTypeAndThePath)
    {
        ScriptedHierarchy hierarchy;
        DeliveryConsumer consumer;
        bool done = false;
        const ResolveCandidate candidate{Host(u"host1"), boost::shared_ptr<Qarn::Human::ItemResolvePattern>()};
        const ResolvePathJob job(candidate, u"host1/vm1", Query(), consumer, done, Info(kHostRoots), hierarchy);
        EXPECT_EQ(job.Describe().text, u"ZEL resolves items by alternative path 'Disk view,host1/vm1'.");

        RecordingHandler handler;
        const boost::shared_ptr<Async::Job> initiating =
            StartResolveInitiatingJob(u"", Query(), consumer, Info(kHostRoots), hierarchy, handler);
        EXPECT_EQ(initiating->Describe().text, u"Undefined job");
    }
}
