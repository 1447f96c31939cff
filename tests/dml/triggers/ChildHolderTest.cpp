#include "dml/triggers/ExtensionSamples.h"

#include "common/Trace.h"
#include "dml/store/Errors.h"
#include "dml/triggers/ChildHolder.h"
#include "dml/triggers/ExtensionConfig.h"
#include "por/ops/UnitDiff.h"
#include "por/ops/UnitMerge.h"
#include "support/ErrorCode.h"
#include "support/TraceCapture.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <functional>

using namespace ExtensionSamples;
using TestSupport::ScriptedResponse;

namespace
{
    UnitPtr ResolveMarked(bool strict) { return With(Nil(), "ResolveAttach", With(Comp(), "Strict", Val(strict))); }

    UnitPtr PerParent(UnitPtr counting)
    {
        return Comp(Prop("parent", With(Nil(), "ObjectIDPlaceholder", Nil())), Prop("extra", counting));
    }

    SharedUnit CounterObject(std::uint32_t count)
    {
        return Share(Comp(Prop("ID", PrimaryKey(Str(u"counter"))), Prop("CounterValue", Val(count))));
    }

    UnitPtr Count(std::uint64_t count) { return Val(static_cast<unsigned long long>(count)); }

    struct Fixture
    {
        Fixture()
            : resolve(new Dml::ResolveAttachConfig(office, Factory())),
              count(new Dml::CounterExtensionConfig(office, Factory()))
        {
        }

        boost::shared_ptr<Dml::ChildHolder> Make(const boost::shared_ptr<const Dml::ExtensionConfig>& config,
            const Por::View::Unit& parent, const std::vector<Dml::ExtensionReference>& references)
        {
            return config->MakeChildHolder(SharedUnit(), ShareMutable(Por::Util::CopyUnit(parent, Factory())),
                boost::make_shared<Dml::ExtensionReferences>(references));
        }

        // The branches subscribe one by one, as the starter runs them.
        void Start(Dml::ChildHolder& holder)
        {
            for (const boost::shared_ptr<Dml::ExtensionBranchHolder>& branch : holder.GetBranches())
                StartBranch(*branch);
        }

        void Step(Dml::ChildHolder& holder)
        {
            holder.Run(hive.Get());
            hive.Wait();
        }

        TestSupport::ScriptedPostOffice office;
        HiveDriver hive;
        boost::shared_ptr<const Dml::ExtensionConfig> resolve;
        boost::shared_ptr<const Dml::ExtensionConfig> count;
    };

    Dml::ExtensionReference Reference(const Common::WString& path, UnitPtr unit)
    {
        return Dml::ExtensionReference(path, ShareMutable(unit));
    }
}

TEST(ChildHolderTest, DeliverTransitions)
{
    const SharedUnit first = Share(Object(u"a", Prop("v", Val(std::uint32_t(1)))));
    const SharedUnit equal = Share(Object(u"a", Prop("v", Val(std::uint32_t(1)))));
    const SharedUnit changed = Share(Object(u"a", Prop("v", Val(std::uint32_t(2)))));
    const SharedUnit rekeyed = Share(Object(u"b", Prop("v", Val(std::uint32_t(1)))));
    const struct
    {
        const char* name;
        SharedUnit before;
        SharedUnit after;
        std::vector<std::string> calls;
    } cases[] = {
        {"none to none", SharedUnit(), SharedUnit(), {}},
        {"none to a result", SharedUnit(), first, {"Appeared"}},
        {"a result to none", first, SharedUnit(), {"Disappeared"}},
        {"equal results", first, equal, {}},
        {"a change, same key", first, changed, {"Changed"}},
        {"another key", first, rekeyed, {"Disappeared", "Appeared"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingSubscriptionReader reader;
        Dml::DeliverTransition(reader, c.before, c.after, Factory());
        ASSERT_EQ(reader.Kinds(), c.calls);
        for (const RecordingSubscriptionReader::Call& call : reader.calls)
        {
            if (call.kind == "Appeared")
            {
                EXPECT_UNIT(c.after.get(), call.first.get());
            }
            else
            {
                EXPECT_UNIT(PrimaryKey(Str(u"a")).get(), call.first.get());
            }
            if (call.kind == "Changed")
                EXPECT_UNIT(c.after.get(), Por::Util::ApplyDiff(*c.before, *call.second, Factory()).get());
        }
    }
}

TEST(ChildHolderTest, AttachedResults)
{
    const UnitPtr target = Object(u"t", Prop("name", Str(u"T")));
    const struct
    {
        const char* name;
        bool strict;
        std::function<UnitPtr()> parent;
        Common::WString path;
        bool found;
        std::size_t branches;
        std::function<UnitPtr(const Por::View::Unit&)> result;
    } cases[] = {
        {"strict, resolved", true, [] { return Object(u"p", Prop("ref", ForeignKey(Str(u"t")))); }, u".ref", true, 1,
            [](const Por::View::Unit& t) { return Object(u"p", Prop("ref", Por::Util::CopyUnit(t, Factory()))); }},
        {"strict, missing", true, [] { return Object(u"p", Prop("ref", ForeignKey(Str(u"t")))); }, u".ref", false, 1,
            [](const Por::View::Unit&) { return UnitPtr(); }},
        {"not strict, missing", false, [] { return Object(u"p", Prop("ref", ForeignKey(Str(u"t")))); }, u".ref", false,
            1, [](const Por::View::Unit&) { return Object(u"p", Prop("ref", Nil())); }},
        {"nested, resolved", true,
            [] { return Object(u"p", Prop("owner", Comp(Prop("ref", ForeignKey(Str(u"t"))), Prop("n", Nil())))); },
            u".owner.ref", true, 1,
            [](const Por::View::Unit& t) {
                return Object(
                    u"p", Prop("owner", Comp(Prop("ref", Por::Util::CopyUnit(t, Factory())), Prop("n", Nil()))));
            }},
        {"a plain value: no branch", true, [] { return Object(u"p", Prop("ref", Str(u"t"))); }, u".ref", true, 0,
            [](const Por::View::Unit&) { return Object(u"p", Prop("ref", Str(u"t"))); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f;
        const boost::shared_ptr<Dml::ChildHolder> holder =
            f.Make(f.resolve, *c.parent(), {Reference(c.path, ResolveMarked(c.strict))});
        ASSERT_EQ(holder->GetBranches().size(), c.branches);
        if (c.found)
            f.office.Queue(ScriptedResponse({Share(Por::Util::CopyUnit(*target, Factory()))}));
        f.Start(*holder);
        EXPECT_UNIT(c.result(*target).get(), holder->GetResult().get());
        if (c.branches)
        {
            // The child request selects the object whose primary key the reference is.
            ASSERT_EQ(f.office.GetRequestCount(), 1U);
            EXPECT_UNIT(PrimaryKey(Str(u"t")).get(), f.office.GetRequests()[0].selection.get());
        }
    }
}

TEST(ChildHolderTest, CountedResults)
{
    const struct
    {
        const char* name;
        std::function<UnitPtr()> extra;
        Common::WString path;
        ScriptedResponse response;
        std::function<UnitPtr()> result;
    } cases[] = {
        {"direct", [] { return Nil(); }, u".children", ScriptedResponse({CounterObject(5)}),
            [] { return Object(u"p", Prop("children", Count(5))); }},
        {"joined", [] { return With(Nil(), "Join", Comp()); }, u".children",
            ScriptedResponse({Share(Object(u"c1")), Share(Object(u"c2"))}),
            [] { return Object(u"p", Prop("children", Count(2))); }},
        {"nothing counted, at a nested path", [] { return With(Nil(), "Join", Comp()); }, u".stats.count",
            ScriptedResponse(), [] { return Object(u"p", Prop("stats", Comp(Prop("count", Count(0))))); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f;
        const boost::shared_ptr<Dml::ChildHolder> holder =
            f.Make(f.count, *Object(u"p"), {Reference(c.path, PerParent(c.extra()))});
        ASSERT_EQ(holder->GetBranches().size(), 1U);
        f.office.Queue(c.response);
        f.Start(*holder);
        EXPECT_UNIT(c.result().get(), holder->GetResult().get());

        // The placeholder became the parent's key as a foreign key.
        ASSERT_EQ(f.office.GetRequestCount(), 1U);
        const UnitPtr expected =
            Comp(Prop("parent", With(Nil(), "EqualValue", ForeignKey(Str(u"p")))), Prop("extra", c.extra()));
        EXPECT_UNIT(expected.get(), f.office.GetRequests()[0].selection.get());
    }
}

TEST(ChildHolderTest, ACountingSelectionWithoutPlaceholderIsTheSameForEveryParent)
{
    Fixture f;
    const UnitPtr counting = Comp(Prop("kind", Str(u"all")));
    for (const Common::WString id : {u"p", u"q"})
        f.Start(*f.Make(f.count, *Object(id), {Reference(u".n", Por::Util::CopyUnit(*counting, Factory()))}));
    ASSERT_EQ(f.office.GetRequestCount(), 2U);
    EXPECT_UNIT(counting.get(), f.office.GetRequests()[0].selection.get());
    EXPECT_UNIT(counting.get(), f.office.GetRequests()[1].selection.get());
}

TEST(ChildHolderTest, AFailingMakePatternIsTracedWithItsCauseAndLeavesTheBranchIdle)
{
    TestSupport::TraceLevelScope level(1);
    TestSupport::TraceCapture capture(true);
    Fixture f;

    // At construction: the path runs through a string.
    const boost::shared_ptr<Dml::ChildHolder> resolving =
        f.Make(f.resolve, *Object(u"p", Prop("ref", Str(u"t"))), {Reference(u".ref.inner", ResolveMarked(true))});
    EXPECT_TRUE(resolving->GetBranches().empty());

    // After an update: the parent lost its key object.
    const UnitPtr parent = Object(u"p");
    const boost::shared_ptr<Dml::ChildHolder> counting = f.Make(f.count, *parent, {Reference(u".n", PerParent(Nil()))});
    ASSERT_EQ(counting->GetBranches().size(), 1U);
    const std::vector<TestSupport::CapturedTrace> beforeUpdate = capture.Take();
    counting->Update(*Por::Util::MakePackedDiff(*parent, *Comp(Prop("ID", Str(u"p"))), Factory()));
    f.Step(*counting);
    EXPECT_EQ(f.office.GetRequestCount(), 0U) << "an idle branch requests nothing";

    std::vector<TestSupport::CapturedTrace> traces = beforeUpdate;
    for (const TestSupport::CapturedTrace& trace : capture.Take())
        traces.push_back(trace);
    ASSERT_EQ(traces.size(), 2U);
    for (const TestSupport::CapturedTrace& trace : traces)
    {
        EXPECT_EQ(trace.level, 1);
        EXPECT_EQ(trace.error.GetCode(), 0xFC0001U);
        EXPECT_EQ(trace.error.GetNumberParameter("TraceLevel"), 1U);
        EXPECT_THAT(
            trace.error, TestSupport::CatalogueMessageIs(u"DML EXTENSIONS Exception during MakePattern() call."));
    }
    EXPECT_NE(traces[0].error.GetSubError().GetCode(), 0U) << "the type mismatch is the cause";
    EXPECT_EQ(traces[1].error.GetSubError().GetCode(), Dml::kObjectIdentificationNotFoundCode);
}

TEST(ChildHolderTest, AnEmptyDiffLeavesAPendingChangeToBeDelivered)
{
    Fixture f;
    const UnitPtr parent = Object(u"p", Prop("ref", Str(u"plain")), Prop("name", Str(u"P")));
    const UnitPtr renamed = Object(u"p", Prop("ref", Str(u"plain")), Prop("name", Str(u"Q")));
    const UnitPtr emptyDiff = Por::Util::MakePackedDiff(*parent, *parent, Factory());
    const boost::shared_ptr<Dml::ChildHolder> holder =
        f.Make(f.resolve, *parent, {Reference(u".ref", ResolveMarked(true))});

    // A new holder's first result survives an empty diff.
    holder->Update(*emptyDiff);
    RecordingSubscriptionReader first;
    holder->DeliverTo(first);
    ASSERT_EQ(first.Kinds(), std::vector<std::string>({"Appeared"}));
    EXPECT_UNIT(parent.get(), first.calls[0].first.get());

    // So does a real change followed by an empty diff.
    holder->Update(*Por::Util::MakePackedDiff(*parent, *renamed, Factory()));
    holder->Update(*emptyDiff);
    RecordingSubscriptionReader second;
    holder->DeliverTo(second);
    ASSERT_EQ(second.Kinds(), std::vector<std::string>({"Changed"}));
    EXPECT_UNIT(renamed.get(), Por::Util::ApplyDiff(*parent, *second.calls[0].second, Factory()).get());

    // Delivered: an empty diff now brings nothing.
    holder->Update(*emptyDiff);
    RecordingSubscriptionReader third;
    holder->DeliverTo(third);
    EXPECT_TRUE(third.calls.empty());
}

TEST(ChildHolderTest, AStoppedHolderDisappearsOnceIfItWasSeen)
{
    for (const bool seen : {false, true})
    {
        SCOPED_TRACE(seen ? "seen" : "never seen");
        Fixture f;
        const boost::shared_ptr<Dml::ChildHolder> holder =
            f.Make(f.count, *Object(u"p"), {Reference(u".n", PerParent(With(Nil(), "Join", Comp())))});
        f.Start(*holder);
        if (seen)
        {
            RecordingSubscriptionReader reader;
            holder->DeliverTo(reader);
            ASSERT_EQ(reader.Kinds(), std::vector<std::string>({"Appeared"}));
        }
        holder->Stop();
        RecordingSubscriptionReader last;
        holder->DeliverTo(last);
        if (seen)
        {
            ASSERT_EQ(last.Kinds(), std::vector<std::string>({"Disappeared"}));
            EXPECT_UNIT(PrimaryKey(Str(u"p")).get(), last.calls[0].first.get());
        }
        else
            EXPECT_TRUE(last.calls.empty());
        RecordingSubscriptionReader again;
        holder->DeliverTo(again);
        EXPECT_TRUE(again.calls.empty()) << "told once";

        f.Step(*holder);
        EXPECT_EQ(f.office.GetRequestCount(), 1U) << "stopped branches request nothing";
    }
}

TEST(ChildHolderTest, ANewKeyIsADisappearanceThenAnAppearance)
{
    Fixture f;
    const UnitPtr parent = Object(u"p", Prop("ref", Str(u"plain")));
    const UnitPtr rekeyed = Object(u"p2", Prop("ref", Str(u"plain")));
    const boost::shared_ptr<Dml::ChildHolder> holder =
        f.Make(f.resolve, *parent, {Reference(u".ref", ResolveMarked(true))});
    RecordingSubscriptionReader first;
    holder->DeliverTo(first);
    holder->Update(*Por::Util::MakePackedDiff(*parent, *rekeyed, Factory()));
    RecordingSubscriptionReader reader;
    holder->DeliverTo(reader);
    ASSERT_EQ(reader.Kinds(), std::vector<std::string>({"Disappeared", "Appeared"}));
    EXPECT_UNIT(PrimaryKey(Str(u"p")).get(), reader.calls[0].first.get());
    EXPECT_UNIT(rekeyed.get(), reader.calls[1].first.get());
}

TEST(ChildHolderTest, AChangedReferenceResubscribesOnlyItsBranch)
{
    Fixture f;
    const UnitPtr parent = Object(u"p", Prop("a", ForeignKey(Str(u"t1"))), Prop("b", ForeignKey(Str(u"t2"))));
    const UnitPtr moved = Object(u"p", Prop("a", ForeignKey(Str(u"t3"))), Prop("b", ForeignKey(Str(u"t2"))));
    const boost::shared_ptr<Dml::ChildHolder> holder =
        f.Make(f.resolve, *parent, {Reference(u".a", ResolveMarked(false)), Reference(u".b", ResolveMarked(false))});
    f.Start(*holder);
    f.Step(*holder); // both read
    const std::vector<std::shared_ptr<TestSupport::ScriptedSubscriptionState>> before = f.office.GetSubscriptions();
    ASSERT_EQ(before.size(), 2U);

    holder->Update(*Por::Util::MakePackedDiff(*parent, *moved, Factory()));
    f.office.Queue(ScriptedResponse({Share(Object(u"t3"))}));
    f.Step(*holder);
    ASSERT_EQ(f.office.GetRequestCount(), 3U);
    EXPECT_UNIT(PrimaryKey(Str(u"t3")).get(), f.office.GetRequests()[2].selection.get());
    EXPECT_FALSE(before[0]->IsAlive());
    EXPECT_TRUE(before[1]->IsAlive());

    RecordingSubscriptionReader reader;
    holder->DeliverTo(reader);
    ASSERT_EQ(reader.Kinds(), std::vector<std::string>({"Appeared"}));
    EXPECT_UNIT(Object(u"p", Prop("a", Object(u"t3")), Prop("b", Nil())).get(), reader.calls[0].first.get());
}

TEST(ChildHolderTest, AReferenceResolvedLaterAppearsComplete)
{
    Fixture f;
    const UnitPtr parent = Object(u"p", Prop("ref", ForeignKey(Str(u"t"))));
    const boost::shared_ptr<Dml::ChildHolder> holder =
        f.Make(f.resolve, *parent, {Reference(u".ref", ResolveMarked(true))});
    f.Start(*holder);
    EXPECT_FALSE(holder->GetResult()) << "strict and unresolved: not reported";

    f.Step(*holder);
    RecordingSubscriptionReader nothing;
    holder->DeliverTo(nothing);
    EXPECT_TRUE(nothing.calls.empty());

    f.office.GetLastSubscription()->PushAppeared(*Object(u"t", Prop("name", Str(u"T"))));
    f.Step(*holder);
    RecordingSubscriptionReader reader;
    holder->DeliverTo(reader);
    ASSERT_EQ(reader.Kinds(), std::vector<std::string>({"Appeared"}));
    EXPECT_UNIT(Object(u"p", Prop("ref", Object(u"t", Prop("name", Str(u"T"))))).get(), reader.calls[0].first.get());
}
