#include "dml/triggers/ExtensionSamples.h"

#include "dml/store/QueryOptions.h"
#include "dml/triggers/ExtensionBranch.h"
#include "por/TypedAccess.h"
#include "por/UnitUtilities.h"
#include "por/ValueTypeIndex.h"
#include "por/ops/UnitDiff.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace ExtensionSamples;
using TestSupport::ScriptedResponse;

namespace
{
    const Common::Error kSubscribeFailure(0x1234, 0xFC0042);

    Dml::ExtensionReference ResolveReference(bool strict)
    {
        return Dml::ExtensionReference(
            u".ref", ShareMutable(With(Nil(), "ResolveAttach", With(Comp(), "Strict", Val(strict)))));
    }

    Dml::ExtensionReference CountReference() { return Dml::ExtensionReference(u".count", ShareMutable(Comp())); }

    SharedUnit Pattern(const Common::WString& id) { return Share(Comp(Prop("ID", PrimaryKey(Str(id))))); }

    SharedUnit JoinPattern() { return Share(Comp(Prop("owner", With(Nil(), "Join", Comp())))); }

    SharedUnit CounterObject(std::uint32_t count)
    {
        return Share(Comp(Prop("ID", PrimaryKey(Str(u"counter"))), Prop("CounterValue", Val(count))));
    }

    std::uint64_t CountOf(const SharedUnit& value)
    {
        EXPECT_EQ(Por::Util::GetValueTypeIndex(*value), Por::Kind::UInt64);
        return Por::Util::GetUnitValue<unsigned long long>(*value);
    }

    struct Fixture
    {
        void Start(Dml::ExtensionBranchHolder& branch) { StartBranch(branch); }

        // Lets the branch take one step in the hive.
        void Step(Dml::ExtensionBranchHolder& branch)
        {
            branch.RunWith(hive.Get());
            hive.Wait();
        }

        TestSupport::ScriptedPostOffice office;
        HiveDriver hive;
    };
}

TEST(ExtensionBranchTest, ResolvedValuesOverReportsAndEvents)
{
    const UnitPtr nil = Nil();
    const UnitPtr target = Object(u"t", Prop("name", Str(u"first")));
    const UnitPtr renamed = Object(u"t", Prop("name", Str(u"second")));
    for (const bool strict : {true, false})
    {
        SCOPED_TRACE(strict ? "strict" : "not strict");
        const Por::View::Unit* initial = strict ? nullptr : nil.get();
        Fixture f;
        const boost::shared_ptr<Dml::ExtensionBranchHolder> branch = Dml::ChildBranchResolverHolder::Create(
            f.office, SharedUnit(), ResolveReference(strict), Pattern(u"t"), Factory());
        EXPECT_FALSE(branch->IsChanged());
        EXPECT_UNIT(initial, branch->TakeResult().get());

        // Unresolved: the initial value, and Reset changes nothing.
        f.Start(*branch);
        branch->Reset();
        EXPECT_FALSE(branch->IsChanged());
        EXPECT_UNIT(initial, branch->TakeResult().get());

        f.office.Queue(ScriptedResponse({Share(Por::Util::CopyUnit(*target, Factory()))}));
        f.Start(*branch);
        EXPECT_TRUE(branch->IsChanged());
        EXPECT_UNIT(target.get(), branch->TakeResult().get());
        EXPECT_FALSE(branch->IsChanged());

        f.Step(*branch);
        const std::shared_ptr<TestSupport::ScriptedSubscriptionState> subscription = f.office.GetLastSubscription();
        ASSERT_TRUE(subscription);
        subscription->PushChanged(*PrimaryKey(Str(u"t")), *Por::Util::MakePackedDiff(*target, *renamed, Factory()));
        f.Step(*branch);
        EXPECT_TRUE(branch->IsChanged());
        EXPECT_UNIT(renamed.get(), branch->TakeResult().get());

        subscription->PushDisappeared(*PrimaryKey(Str(u"t")));
        f.Step(*branch);
        EXPECT_TRUE(branch->IsChanged());
        EXPECT_UNIT(initial, branch->TakeResult().get());

        subscription->PushAppeared(*target);
        f.Step(*branch);
        EXPECT_UNIT(target.get(), branch->TakeResult().get());
        branch->Reset();
        EXPECT_TRUE(branch->IsChanged()) << "a resolved value reset";
        EXPECT_UNIT(initial, branch->TakeResult().get());
    }
}

// A strict branch that has no value yet still tells its holder of a change,
// and stays without a value.
TEST(ExtensionBranchTest, AChangeWithoutAStrictValueMarksTheBranch)
{
    Fixture f;
    const boost::shared_ptr<Dml::ExtensionBranchHolder> branch = Dml::ChildBranchResolverHolder::Create(
        f.office, SharedUnit(), ResolveReference(true), Pattern(u"t"), Factory());
    f.Start(*branch);
    f.Step(*branch);
    const std::shared_ptr<TestSupport::ScriptedSubscriptionState> subscription = f.office.GetLastSubscription();
    ASSERT_TRUE(subscription);
    ASSERT_FALSE(branch->IsChanged());
    const UnitPtr before = Object(u"t", Prop("name", Str(u"first")));
    const UnitPtr after = Object(u"t", Prop("name", Str(u"second")));
    subscription->PushChanged(*PrimaryKey(Str(u"t")), *Por::Util::MakePackedDiff(*before, *after, Factory()));
    f.Step(*branch);
    EXPECT_TRUE(branch->IsChanged());
    EXPECT_UNIT(nullptr, branch->TakeResult().get());
}

TEST(ExtensionBranchTest, CountingWithAJoinCountsObjectsOneByOne)
{
    Fixture f;
    const boost::shared_ptr<Dml::ExtensionBranchHolder> branch =
        Dml::ChildBranchCounterHolder::Create(f.office, SharedUnit(), CountReference(), JoinPattern(), Factory());
    EXPECT_EQ(CountOf(branch->TakeResult()), 0U);

    f.office.Queue(ScriptedResponse({Pattern(u"a"), Pattern(u"b"), Pattern(u"c")}));
    f.Start(*branch);
    EXPECT_TRUE(branch->IsChanged());
    EXPECT_EQ(CountOf(branch->TakeResult()), 3U);
    EXPECT_FALSE(f.office.GetRequests()[0].options) << "a joined count asks with the client's options";

    f.Step(*branch);
    const std::shared_ptr<TestSupport::ScriptedSubscriptionState> subscription = f.office.GetLastSubscription();
    subscription->PushAppeared(*Pattern(u"d"));
    f.Step(*branch);
    EXPECT_TRUE(branch->IsChanged());
    EXPECT_EQ(CountOf(branch->TakeResult()), 4U);

    subscription->PushChanged(*PrimaryKey(Str(u"d")), *Por::Util::MakeEmptyDiff(Factory()));
    f.Step(*branch);
    EXPECT_FALSE(branch->IsChanged()) << "a change counts nothing";
    EXPECT_EQ(CountOf(branch->TakeResult()), 4U);

    subscription->PushDisappeared(*PrimaryKey(Str(u"a")));
    f.Step(*branch);
    EXPECT_TRUE(branch->IsChanged());
    EXPECT_EQ(CountOf(branch->TakeResult()), 3U);

    branch->Reset();
    EXPECT_TRUE(branch->IsChanged());
    EXPECT_EQ(CountOf(branch->TakeResult()), 0U);
    branch->Reset();
    EXPECT_FALSE(branch->IsChanged()) << "resetting a count of 0";
}

TEST(ExtensionBranchTest, ADisappearanceNeverTakesTheCountBelowZero)
{
    for (const bool direct : {true, false})
    {
        SCOPED_TRACE(direct ? "direct" : "joined");
        Fixture f;
        const boost::shared_ptr<Dml::ExtensionBranchHolder> branch = Dml::ChildBranchCounterHolder::Create(
            f.office, SharedUnit(), CountReference(), direct ? Pattern(u"p") : JoinPattern(), Factory());
        f.Start(*branch);
        f.Step(*branch);
        const std::shared_ptr<TestSupport::ScriptedSubscriptionState> subscription = f.office.GetLastSubscription();
        subscription->PushDisappeared(*PrimaryKey(Str(u"a")));
        subscription->PushDisappeared(*PrimaryKey(Str(u"b")));
        f.Step(*branch);
        EXPECT_EQ(CountOf(branch->TakeResult()), 0U);
        subscription->PushAppeared(*Pattern(u"c"));
        f.Step(*branch);
        EXPECT_EQ(CountOf(branch->TakeResult()), 1U);
    }
}

TEST(ExtensionBranchTest, ADirectCountTakesTheCounterValueAndLiftsTheClientsLimit)
{
    UnitPtr clientOptions = Comp();
    Dml::Query::SetLimit(*clientOptions, 1, Factory());
    const struct
    {
        const char* name;
        SharedUnit options;
    } cases[] = {{"client limit 1", Share(clientOptions)}, {"no client options", SharedUnit()}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f;
        const boost::shared_ptr<Dml::ExtensionBranchHolder> branch =
            Dml::ChildBranchCounterHolder::Create(f.office, c.options, CountReference(), Pattern(u"p"), Factory());
        f.office.Queue(ScriptedResponse({CounterObject(7)}));
        f.Start(*branch);
        EXPECT_EQ(CountOf(branch->TakeResult()), 7U);

        const SharedUnit sent = f.office.GetRequests().at(0).options;
        ASSERT_TRUE(sent);
        const Por::View::Property& limit = Por::Util::GetProperty(*sent, "LimitOptions");
        EXPECT_EQ(Por::Util::GetUnitValue<std::uint32_t>(limit.GetUnit()), std::numeric_limits<std::uint32_t>::max());
        const Por::View::Unit& counterTemplate = Dml::Query::GetCounterObjectTemplate(*sent);
        const Por::View::Property& id = Por::Util::GetProperty(counterTemplate, "ID");
        EXPECT_EQ(Por::Util::GetValueTypeIndex(id.GetUnit()), Por::Kind::Guid);
        EXPECT_TRUE(Por::Util::HasTrait(id.GetUnit(), "PrimaryKey"));

        // A counter object without a value counts 0.
        f.office.Queue(ScriptedResponse({Share(Comp(Prop("ID", PrimaryKey(Str(u"counter")))))}));
        branch->SetPattern(Pattern(u"q"));
        f.Start(*branch);
        EXPECT_EQ(CountOf(branch->TakeResult()), 0U);
    }
    EXPECT_TRUE(Dml::ChildBranchCounterHolder::IsDirectCount(Pattern(u"p")));
    EXPECT_FALSE(Dml::ChildBranchCounterHolder::IsDirectCount(JoinPattern()));
    EXPECT_FALSE(Dml::ChildBranchCounterHolder::IsDirectCount(Share(Comp(Prop("a", With(Nil(), "JoinById", Nil()))))));
    EXPECT_FALSE(Dml::ChildBranchCounterHolder::IsDirectCount(SharedUnit()));
}

TEST(ExtensionBranchTest, SetPatternKeepsDropsOrSilencesTheSubscription)
{
    const UnitPtr target = Object(u"t");
    enum class Next
    {
        Equal,
        Changed,
        Null
    };
    for (const Next next : {Next::Equal, Next::Changed, Next::Null})
    {
        SCOPED_TRACE(static_cast<int>(next));
        Fixture f;
        const boost::shared_ptr<Dml::ExtensionBranchHolder> branch = Dml::ChildBranchResolverHolder::Create(
            f.office, SharedUnit(), ResolveReference(true), Pattern(u"t"), Factory());
        f.office.Queue(ScriptedResponse({Share(Por::Util::CopyUnit(*target, Factory()))}));
        f.Step(*branch); // subscribes
        f.Step(*branch); // starts reading
        ASSERT_EQ(f.office.GetRequestCount(), 1U);
        const std::shared_ptr<TestSupport::ScriptedSubscriptionState> first = f.office.GetLastSubscription();
        first->SetHoldReads(true);
        f.hive.Wait();
        ASSERT_TRUE(first->HasHeldRead());
        const int reads = first->GetReadCount();

        const SharedUnit replacement = next == Next::Equal ? Pattern(u"t")
            : next == Next::Changed                        ? Pattern(u"u")
                                                           : SharedUnit();
        branch->SetPattern(replacement);
        first->PushDisappeared(*PrimaryKey(Str(u"t")));
        first->SetHoldReads(false);
        first->ReleaseHeldRead();
        if (next == Next::Equal)
        {
            // The read goes on and its events still count.
            EXPECT_FALSE(branch->TakeResult()) << "the disappearance reached the branch";
            EXPECT_TRUE(first->IsAlive());
            f.Step(*branch);
            EXPECT_GT(first->GetReadCount(), reads);
            EXPECT_EQ(f.office.GetRequestCount(), 1U);
            continue;
        }
        EXPECT_TRUE(branch->IsChanged()) << "the reset value";
        EXPECT_FALSE(branch->TakeResult());
        EXPECT_FALSE(first->IsAlive()) << "the old subscription goes with its last user";

        f.office.Queue(ScriptedResponse({Share(Object(u"u"))}));
        f.Step(*branch);
        EXPECT_EQ(first->GetReadCount(), reads) << "the old read left the hive";
        if (next == Next::Null)
        {
            EXPECT_EQ(f.office.GetRequestCount(), 1U) << "no pattern, no child request";
            EXPECT_FALSE(branch->TakeResult());
            continue;
        }
        ASSERT_EQ(f.office.GetRequestCount(), 2U);
        EXPECT_UNIT(Pattern(u"u").get(), f.office.GetRequests()[1].selection.get());
        EXPECT_UNIT(Object(u"u").get(), branch->TakeResult().get());
    }
}

TEST(ExtensionBranchTest, AFailedSubscribeIsTriedAgainByTheNextRun)
{
    Fixture f;
    const boost::shared_ptr<Dml::ExtensionBranchHolder> branch =
        Dml::ChildBranchCounterHolder::Create(f.office, SharedUnit(), CountReference(), JoinPattern(), Factory());

    // From the start, the failure reaches the caller unchanged.
    f.office.Queue(ScriptedResponse({}, kSubscribeFailure));
    TestSupport::RecordingHandler started;
    branch->Execute(started);
    EXPECT_THAT(started.GetResult(), TestSupport::ChainIs(kSubscribeFailure.GetCode()));

    // In the hive the failure ends the run; the next run subscribes again.
    f.office.Queue(ScriptedResponse({}, kSubscribeFailure));
    f.Step(*branch);
    EXPECT_EQ(f.office.GetRequestCount(), 2U);

    f.office.Queue(ScriptedResponse({Pattern(u"a"), Pattern(u"b")}));
    f.Step(*branch);
    EXPECT_EQ(f.office.GetRequestCount(), 3U);
    EXPECT_EQ(CountOf(branch->TakeResult()), 2U);

    f.Step(*branch);
    f.office.GetLastSubscription()->PushAppeared(*Pattern(u"c"));
    f.Step(*branch);
    EXPECT_EQ(CountOf(branch->TakeResult()), 3U);
    EXPECT_EQ(f.office.GetRequestCount(), 3U) << "a subscribed branch reads";
}

TEST(ExtensionBranchTest, SamePatternMeansBothEmptyOrEqual)
{
    EXPECT_TRUE(Dml::IsSamePattern(SharedUnit(), SharedUnit()));
    EXPECT_TRUE(Dml::IsSamePattern(Pattern(u"a"), Pattern(u"a")));
    EXPECT_FALSE(Dml::IsSamePattern(Pattern(u"a"), Pattern(u"b")));
    EXPECT_FALSE(Dml::IsSamePattern(Pattern(u"a"), SharedUnit()));
    EXPECT_FALSE(Dml::IsSamePattern(SharedUnit(), Pattern(u"a")));
}

TEST(ExtensionBranchTest, ASecondStartSilencesTheFirstSubscription)
{
    Fixture f;
    const boost::shared_ptr<Dml::ExtensionBranchHolder> branch =
        Dml::ChildBranchCounterHolder::Create(f.office, SharedUnit(), CountReference(), JoinPattern(), Factory());
    f.Start(*branch);
    f.Step(*branch);
    const std::shared_ptr<TestSupport::ScriptedSubscriptionState> first = f.office.GetLastSubscription();
    f.Start(*branch);
    first->PushAppeared(*Pattern(u"a"));
    f.office.GetLastSubscription()->PushAppeared(*Pattern(u"b"));
    f.Step(*branch);
    f.Step(*branch);
    EXPECT_EQ(CountOf(branch->TakeResult()), 1U) << "only the new subscription counts";
}
