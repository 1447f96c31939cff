/*
 * Checks what a reference resolver asks of the office below it and what reaches the client in
 * return. A parameterized test builds a stack for its StackKind, sends a Report or Subscribe in at
 * the top, then looks at two records: the calls kept by the recorder right below the resolver and
 * the objects kept by a Collected reader. The first group replaces "TimeNowOffset" against the
 * fixed clock kNow; the second starts from a filled Office and covers "ResolveAttach" and "Count".
 * Recorded calls are read by position, with the parent request at index 0.
 */
#include "dml/triggers/ResolverSamples.h"

#include "async/Errors.h"
#include "common/MessageCatalogue.h"
#include "dml/store/Errors.h"
#include "dml/store/QueryOptions.h"
#include "por/TraitPathRewriting.h"
#include "por/TypedAccess.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ResolverSamples;

namespace
{
    // std::int64_t is long on some platforms and long long on others; the cast gives Val the same
    // argument type on all of them.
    UnitPtr I64(std::int64_t value) { return Val(static_cast<long long>(value)); }
    // The offset travels as a trait on the unit it will replace. Nesting two calls puts the trait
    // on one unit twice, which the failure test below relies on.
    UnitPtr Placeholder(UnitPtr unit, UnitPtr offset)
    {
        return With(std::move(unit), "TimeNowOffset", std::move(offset));
    }

    // What the office below the resolver was asked with a selection.
    struct TimeNowCase
    {
        const char* name;
        // Both sides are functions, so a case builds its trees only when its turn comes and no
        // unit is shared between cases or between input and expectation.
        std::function<UnitPtr()> selection;
        std::function<UnitPtr()> expected;
    };

    // Empty, but TEST_P needs a class of this name, and INSTANTIATE_TEST_SUITE_P at the end of the
    // file binds it to the stack kinds.
    class ReferenceResolverTimeNowTest : public OverStacks
    {
    };

    TEST_P(ReferenceResolverTimeNowTest, PlaceholdersBecomeNowPlusOffsetBelowTheSelection)
    {
        const std::int64_t max = std::numeric_limits<std::int64_t>::max();
        const std::int64_t min = std::numeric_limits<std::int64_t>::min();
        // kNow is 4102444800, so an offset of -3600 gives 4102441200. Adding max would overflow
        // and must give max itself, while kNow + min is -9223372032752331008, which fits and is
        // therefore expected exactly. Cases that use max or min capture them by reference, which
        // holds because they run before this function returns.
        const std::vector<TimeNowCase> cases = {
            {"zero with -3600", [] { return Comp(Prop("t", Placeholder(I64(0), I64(-3600)))); },
                [] { return Comp(Prop("t", I64(kNow - 3600))); }},
            {"the old value is not read", [] { return Comp(Prop("t", Placeholder(I64(77), I64(5)))); },
                [] { return Comp(Prop("t", I64(kNow + 5))); }},
            {"other traits stay", [] { return Comp(Prop("t", With(Placeholder(I64(0), I64(1)), "Less", Nil()))); },
                [] { return Comp(Prop("t", With(I64(kNow + 1), "Less", Nil()))); }},
            {"a 32-bit unit is left alone", [] { return Comp(Prop("t", Placeholder(Val(std::int32_t(0)), I64(1)))); },
                [] { return Comp(Prop("t", Placeholder(Val(std::int32_t(0)), I64(1)))); }},
            {"a string offset only drops the trait", [] { return Comp(Prop("t", Placeholder(I64(12), Str(u"-1")))); },
                [] { return Comp(Prop("t", I64(12))); }},
            {"inside a trait's value",
                [] {
                    // Two placeholders in one trait value are replaced independently: "From"
                    // becomes 4102444740 and "To", with offset zero, becomes kNow itself instead
                    // of staying 0.
                    return Comp(Prop("t",
                        With(Nil(), "Between",
                            Comp(Prop("From", Placeholder(I64(0), I64(-60))),
                                Prop("To", Placeholder(I64(0), I64(0)))))));
                },
                [] {
                    return Comp(
                        Prop("t", With(Nil(), "Between", Comp(Prop("From", I64(kNow - 60)), Prop("To", I64(kNow))))));
                }},
            {"inside a join's selection",
                [] {
                    // The placeholder lies two trait values deep, in "Greater" inside "JoinById".
                    // The recorder sits above the join layer, so "JoinById" is still present in
                    // what it sees, with 4102358400 as the bound.
                    return Comp(Prop("group",
                        With(Nil(), "JoinById",
                            Comp(Prop("seen", With(Nil(), "Greater", Placeholder(I64(0), I64(-86400))))))));
                },
                [] {
                    return Comp(Prop("group",
                        With(Nil(), "JoinById", Comp(Prop("seen", With(Nil(), "Greater", I64(kNow - 86400)))))));
                }},
            {"the sum saturates upwards", [&] { return Comp(Prop("t", Placeholder(I64(0), I64(max)))); },
                [&] { return Comp(Prop("t", I64(max))); }},
            {"the most negative offset", [&] { return Comp(Prop("t", Placeholder(I64(0), I64(min)))); },
                [&] { return Comp(Prop("t", I64(kNow + min))); }},
        };
        for (const TimeNowCase& test : cases)
        {
            SCOPED_TRACE(test.name);
            // A new stack per case starts with an empty call list, so the count of one below
            // belongs to this case alone.
            ResolverStack stack(GetParam());
            Collected reader;
            EXPECT_TRUE(stack.ReportAll(test.selection(), reader).IsEmpty());
            // ASSERT guards the index on the next line; when it fails it leaves the whole
            // function, so later cases do not run.
            ASSERT_EQ(1U, stack.recording.calls.size());
            EXPECT_UNIT(test.expected().get(), stack.recording.calls[0].specification.selection.get());
        }
    }

    TEST_P(ReferenceResolverTimeNowTest, RequestWithoutPlaceholdersPassesUnchanged)
    {
        ResolverStack stack(GetParam());
        // The gateway writes this without passing the recorder, so the two calls counted further
        // down are just the Report and the Subscribe.
        ASSERT_TRUE(stack.Store(Task(u"t1", u"p1", u"g1")).IsEmpty());
        // The options are not searched.
        const SharedUnit selection = Share(Comp(Prop("kind", Str(u"task"))));
        // A placeholder is put here on purpose: had the options been searched, they would have
        // been rewritten and the pointer comparison below would fail.
        const SharedUnit options = Share(Comp(Prop("x", Placeholder(I64(0), I64(1)))));
        Collected reader;
        TestSupport::RecordingHandler handler;
        stack.top->Report(Dml::ViewSpec(selection, options), reader, handler);
        EXPECT_TRUE(handler.GetResult().IsEmpty());
        // Checked before subscribing, because the subscription delivers its snapshot into the same
        // reader and would raise the number.
        EXPECT_EQ(1U, reader.objects.size());

        std::auto_ptr<Dml::Subscription> holder;
        TestSupport::RecordingHandler subscribed;
        stack.top->Subscribe(Dml::ViewSpec(selection, options), reader, holder, subscribed);
        EXPECT_TRUE(subscribed.GetResult().IsEmpty());
        EXPECT_TRUE(holder.get());

        ASSERT_EQ(2U, stack.recording.calls.size());
        for (const RecordingOffice::Call& call : stack.recording.calls)
        {
            SCOPED_TRACE(call.kind);
            // Pointers are compared, not contents: with nothing to replace, the very same units
            // must be handed down, and an equal copy would fail.
            EXPECT_EQ(selection.get(), call.specification.selection.get());
            EXPECT_EQ(options.get(), call.specification.options.get());
            EXPECT_EQ(&reader, call.reader);
        }
        // Index 1 is the Subscribe. A recorded Report has a null holder, so only this call can
        // show that the client's own holder was handed through.
        EXPECT_EQ(&holder, stack.recording.calls[1].holder);
        // The layers above may put handlers of their own in between.
        if (GetParam() == StackKind::ResolverOnly)
        {
            EXPECT_EQ(&handler, stack.recording.calls[0].handler);
            EXPECT_EQ(&subscribed, stack.recording.calls[1].handler);
        }
    }

    TEST_P(ReferenceResolverTimeNowTest, TwoPlaceholdersOnOneUnitFailBeforeAnythingIsSent)
    {
        ResolverStack stack(GetParam());
        // The inner call adds the trait with offset 1 and the outer one adds it again with offset
        // 2, so there is no single offset to apply.
        UnitPtr twice = Placeholder(Placeholder(I64(0), I64(1)), I64(2));
        const Dml::ViewSpec spec(Share(Comp(Prop("t", twice))), SharedUnit());
        Collected reader;
        TestSupport::RecordingHandler handler;
        // Zero stands for "nothing was thrown"; the branches below depend on it.
        std::uint32_t thrown = 0;
        try
        {
            stack.top->Report(spec, reader, handler);
        }
        catch (const Common::Error& error)
        {
            thrown = error.GetCode();
        }
        // The resolver throws; a layer above that runs the call in a job of
        // its own completes with what was thrown.
        if (GetParam() == StackKind::ResolverOnly)
        {
            EXPECT_EQ(0xFA001CU, thrown);
            EXPECT_FALSE(handler.IsCompleted());
        }
        else if (!thrown)
        {
            // Without an exception the failure has to arrive through the handler, exactly once,
            // with the resolver's code as the cause beneath the operation error.
            ASSERT_EQ(1, handler.GetCount());
            EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(Async::kOperationErrorCode, 0xFA001CU));
        }
        // Holds for both stacks and both ways of failing: the selection is rejected before a call
        // goes down.
        EXPECT_TRUE(stack.recording.calls.empty());
    }

    // A plain TEST, since no stack kind matters here. It runs once, and GetParam must not be used
    // in it.
    TEST(ReferenceResolverTimeNowTest, WithoutAClockTheSystemTimeIsRead)
    {
        GatewaySamples::PostOfficeSetup setup;
        // The recorder only refers to setup.office, so setup has to be declared first and outlive
        // the resolver.
        std::auto_ptr<Dml::PostOffice> inner(new RecordingOffice(setup.office));
        const Dml::ReferenceResolver resolver(inner, Factory());
        // The system time moves, so only a lower bound can be tested; a clock that returned zero
        // would fail it.
        EXPECT_GT(resolver.Now(), 1700000000LL);
    }
}

namespace
{
    // Changes the given object in place and returns it, so that calls can be nested. Deleting
    // first leaves one property of that name; where there was none, as with "tasks" on a fresh
    // team, only the adding takes effect.
    UnitPtr Replaced(UnitPtr object, const Por::PropertyName& name, UnitPtr value)
    {
        Por::Util::DeleteProperty(*object, name);
        Por::Util::AddProperty(*object, name, value, Factory());
        return object;
    }
    UnitPtr WithOwner(UnitPtr task, UnitPtr owner) { return Replaced(task, "Owner", owner); }
    // The count is stored as unsigned long long, so that expected units carry the same value type
    // as the counter's result.
    UnitPtr WithCount(UnitPtr object, std::uint64_t count)
    {
        return Replaced(object, "tasks", Val(static_cast<unsigned long long>(count)));
    }

    // Two people, two teams, three tasks: Ann owns t1 and t2, t3's owner was
    // never stored; all three are g1's, g2 has none.
    struct Office : ResolverStack
    {
        explicit Office(StackKind kind) : ResolverStack(kind)
        {
            // EXPECT is used because the ASSERT macros return from the function, which a
            // constructor does not allow. A failed store is reported, and construction goes on.
            EXPECT_TRUE(Store(Person(u"p1", u"Ann")).IsEmpty());
            EXPECT_TRUE(Store(Person(u"p2", u"Bob")).IsEmpty());
            EXPECT_TRUE(Store(Team(u"g1", u"Red")).IsEmpty());
            EXPECT_TRUE(Store(Team(u"g2", u"Blue")).IsEmpty());
            EXPECT_TRUE(Store(Task(u"t1", u"p1", u"g1", 1)).IsEmpty());
            EXPECT_TRUE(Store(Task(u"t2", u"p1", u"g1", 2)).IsEmpty());
            // No person "p9" is stored, which makes t3 the task that strict and non-strict
            // attaching treat differently. The priorities 1, 2 and 3 give the sorting test a
            // definite order.
            EXPECT_TRUE(Store(Task(u"t3", u"p9", u"g1", 3)).IsEmpty());
            // Starts the record afresh, so that index 0 is the first request made by the test
            // itself.
            recording.calls.clear();
        }

        // Returns whatever was collected even if the report failed; the failure is then noted by
        // EXPECT and the caller's size check decides whether to go on.
        std::vector<SharedUnit> Reported(UnitPtr selection, SharedUnit options = SharedUnit())
        {
            Collected reader;
            EXPECT_TRUE(ReportAll(selection, reader, options).IsEmpty());
            return reader.objects;
        }
    };

    // The memory store reports in its own order.
    SharedUnit FindById(const std::vector<SharedUnit>& objects, const Common::WString& id)
    {
        for (const SharedUnit& object : objects)
            if (Por::Util::GetUnitValue<Common::WString>(Por::Util::GetUnitByTraitPath(u".ID", *object)) == id)
                return object;
        // A null result stands for "no such object" and reaches EXPECT_UNIT as a null pointer
        // through the callers' get().
        return SharedUnit();
    }

    class ReferenceResolverReportTest : public OverStacks
    {
    };

    TEST_P(ReferenceResolverReportTest, StrictResolveAttachReportsOnlyTasksWhoseOwnerIsStored)
    {
        Office office(GetParam());
        const std::vector<SharedUnit> tasks = office.Reported(TasksWithOwners(true));
        ASSERT_EQ(2U, tasks.size());
        // The stored person takes the place of the reference, so "Owner" now holds the name and
        // kind as well as the ID.
        EXPECT_UNIT(WithOwner(Task(u"t1", u"p1", u"g1", 1), Person(u"p1", u"Ann")).get(), FindById(tasks, u"t1").get());
        EXPECT_UNIT(WithOwner(Task(u"t2", u"p1", u"g1", 2), Person(u"p1", u"Ann")).get(), FindById(tasks, u"t2").get());

        // The parent request went without the trait and the emptied unit;
        // each parent's branch asked for its owner by key.
        ASSERT_EQ(4U, office.recording.calls.size());
        EXPECT_EQ("Report", office.recording.calls[0].kind);
        EXPECT_UNIT(Comp(Prop("kind", Str(u"task"))).get(), office.recording.calls[0].specification.selection.get());
        // Three branches although two tasks are reported: t3 also had to ask for its owner before
        // it could be dropped. They are subscriptions even though the client asked only for a
        // report.
        for (std::size_t i = 1; i < 4; ++i)
            EXPECT_EQ("Subscribe", office.recording.calls[i].kind) << i;
    }

    TEST_P(ReferenceResolverReportTest, NotStrictResolveAttachPutsNilWhereTheOwnerIsMissing)
    {
        Office office(GetParam());
        // A task with no "Owner" at all, unlike t3, whose reference leads nowhere. With it four
        // tasks must come back: two with Ann, one with nil and one untouched.
        ASSERT_TRUE(office.Store(Comp(Prop("ID", PrimaryKey(Str(u"t4"))), Prop("kind", Str(u"task")))).IsEmpty());
        const std::vector<SharedUnit> tasks = office.Reported(TasksWithOwners(false));
        ASSERT_EQ(4U, tasks.size());
        EXPECT_UNIT(WithOwner(Task(u"t1", u"p1", u"g1", 1), Person(u"p1", u"Ann")).get(), FindById(tasks, u"t1").get());
        EXPECT_UNIT(WithOwner(Task(u"t3", u"p9", u"g1", 3), Nil()).get(), FindById(tasks, u"t3").get());
        // Without a unit at the path the task is reported as it is.
        EXPECT_UNIT(
            Comp(Prop("ID", PrimaryKey(Str(u"t4"))), Prop("kind", Str(u"task"))).get(), FindById(tasks, u"t4").get());
    }

    TEST_P(ReferenceResolverReportTest, CountPutsTheNumberOfMatchingObjectsPerParent)
    {
        Office office(GetParam());
        const std::vector<SharedUnit> teams = office.Reported(TeamsWithTaskCounts());
        ASSERT_EQ(2U, teams.size());
        EXPECT_UNIT(WithCount(Team(u"g1", u"Red"), 3).get(), FindById(teams, u"g1").get());
        // A team without tasks is still reported, with an explicit 0 instead of a missing
        // property.
        EXPECT_UNIT(WithCount(Team(u"g2", u"Blue"), 0).get(), FindById(teams, u"g2").get());

        // The placeholder became the parent's key; the branch asked for a
        // counter whatever limit the client gave.
        ASSERT_EQ(3U, office.recording.calls.size());
        EXPECT_UNIT(Comp(Prop("kind", Str(u"team"))).get(), office.recording.calls[0].specification.selection.get());
        // Refers into the recorder's vector. The second report below appends to that vector and
        // may reallocate it, so this reference must not be used after that point.
        const Dml::ViewSpec& branch = office.recording.calls[1].specification;
        const Por::View::Unit& team = Por::Util::GetUnitByTraitPath(u".TeamID", *branch.selection);
        EXPECT_TRUE(Por::Util::HasTrait(team, "EqualValue"));
        EXPECT_FALSE(Por::Util::HasTrait(team, "ObjectIDPlaceholder"));
        ASSERT_TRUE(branch.options);
        EXPECT_TRUE(Dml::Query::FindCounter(*branch.options));

        // The limit of 1 applies to the parents only: one team is returned, and its count is still
        // 3, not 1.
        const SharedUnit limited = Share(Comp(Prop("LimitOptions", Val(std::uint32_t(1)))));
        const std::vector<SharedUnit> limitedTeams = office.Reported(TeamsWithTaskCounts(), limited);
        ASSERT_EQ(1U, limitedTeams.size());
        EXPECT_UNIT(WithCount(Team(u"g1", u"Red"), 3).get(), FindById(limitedTeams, u"g1").get());
    }

    TEST_P(ReferenceResolverReportTest, ParentsComeInReportOrderOnceEveryBranchHasSubscribed)
    {
        Office office(GetParam());
        Collected reader;
        // Descending priority puts t3 (3) before t2 (2) and t1 (1). The objects are then read by
        // index, without FindById, because the order itself is under test.
        const SharedUnit sorted =
            Share(Comp(Prop("SortingOptions", Arr(Comp(Prop("priority", With(Val(0), "Descending", Nil())))))));
        EXPECT_TRUE(office.ReportAll(TasksWithOwners(false), reader, sorted).IsEmpty());
        ASSERT_EQ(3U, reader.objects.size());
        EXPECT_UNIT(WithOwner(Task(u"t3", u"p9", u"g1", 3), Nil()).get(), reader.objects[0].get());
        EXPECT_UNIT(WithOwner(Task(u"t2", u"p1", u"g1", 2), Person(u"p1", u"Ann")).get(), reader.objects[1].get());
        EXPECT_UNIT(WithOwner(Task(u"t1", u"p1", u"g1", 1), Person(u"p1", u"Ann")).get(), reader.objects[2].get());
        // The parent report, then one branch per parent.
        ASSERT_EQ(4U, office.recording.calls.size());
    }

    TEST_P(ReferenceResolverReportTest, CountAndResolveAttachTogetherResolveBeforeCounting)
    {
        Office office(GetParam());
        ASSERT_TRUE(office
                        .Store(Comp(Prop("ID", PrimaryKey(Str(u"g3"))), Prop("kind", Str(u"team")),
                            Prop("Owner", OwnerRef(u"p2"))))
                        .IsEmpty());
        // t5 is the only task naming g3, hence the expected count of 1.
        ASSERT_TRUE(office.Store(Task(u"t5", u"p2", u"g3")).IsEmpty());
        // The attach is strict, so g1 and g2, which have no "Owner", drop out and only g3 remains.
        UnitPtr selection = Comp(Prop("kind", Str(u"team")), Prop("Owner", With(Comp(), "ResolveAttach", Comp())),
            Prop("tasks", With(Nil(), "Count", TasksOfTeam())));
        const std::vector<SharedUnit> teams = office.Reported(selection);
        ASSERT_EQ(1U, teams.size());
        UnitPtr expected = WithCount(
            WithOwner(Comp(Prop("ID", PrimaryKey(Str(u"g3"))), Prop("kind", Str(u"team"))), Person(u"p2", u"Bob")), 1);
        EXPECT_UNIT(expected.get(), teams[0].get());

        // The counter's parent request kept "ResolveAttach" and came back
        // through the resolver, which started the attach extension.
        ASSERT_LE(2U, office.recording.calls.size());
        EXPECT_UNIT(Comp(Prop("kind", Str(u"team"))).get(), office.recording.calls[0].specification.selection.get());
    }

    TEST_P(ReferenceResolverReportTest, MarkerThatWasTheOnlyContentTakesItsChainAlong)
    {
        Office office(GetParam());
        // Taking "tasks" out empties "open", which in turn empties "stats". The request sent down
        // must therefore shrink to the kind alone.
        UnitPtr selection = Comp(Prop("kind", Str(u"team")),
            Prop("stats", Comp(Prop("open", Comp(Prop("tasks", With(Nil(), "Count", TasksOfTeam())))))));
        Collected reader;
        EXPECT_TRUE(office.ReportAll(selection, reader).IsEmpty());
        ASSERT_FALSE(office.recording.calls.empty());
        EXPECT_UNIT(Comp(Prop("kind", Str(u"team"))).get(), office.recording.calls[0].specification.selection.get());
        ASSERT_EQ(2U, reader.objects.size());
        UnitPtr expected = Team(u"g1", u"Red");
        UnitPtr count = Val(3ULL);
        // Team() has neither "stats" nor "open", so storing the count at this path has to create
        // both levels on the way.
        expected = Por::Util::PutUnitAtTraitPath(u".stats.open.tasks", expected, *count, Factory());
        EXPECT_UNIT(expected.get(), FindById(reader.objects, u"g1").get());
    }
    TEST_P(ReferenceResolverReportTest, FailureWhileSettingUpCompletesOnceWithTheCauseAndSendsNothing)
    {
        struct Case
        {
            const char* name;
            std::function<UnitPtr()> selection;
            // The code expected directly beneath the outer one, at index 1 of the error chain.
            std::uint32_t cause;
        };
        const std::vector<Case> cases = {
            {"two Count traits",
                [] { return Comp(Prop("n", With(With(Nil(), "Count", Comp()), "Count", Comp(Prop("x", Nil()))))); },
                0xFA001C},
            {"a path through an array", [] { return Comp(Prop("a", Arr(With(Nil(), "ResolveAttach", Comp())))); },
                Dml::kFailureCode},
        };
        for (const Case& test : cases)
        {
            SCOPED_TRACE(test.name);
            Office office(GetParam());
            Collected reader;
            const Common::Error result = office.ReportAll(test.selection(), reader);
            EXPECT_THAT(result,
                TestSupport::ErrorIs(Dml::kExtensionResolutionFailedCode, TestSupport::LineTagIs(0x0C2CC1BA1E38116BULL),
                    TestSupport::MessageIs(u"")));
            // The outer code is the same for both cases; only the next link tells them apart. The
            // length is asserted first, so that chain[1] exists.
            const std::vector<std::uint32_t> chain = TestSupport::ChainCodes(result);
            ASSERT_LE(2U, chain.size());
            EXPECT_EQ(test.cause, chain[1]);
            EXPECT_TRUE(office.recording.calls.empty());
            EXPECT_TRUE(reader.objects.empty());

            // The same selection, built anew, must fail the same way when subscribing, and the
            // client's holder must stay empty.
            std::auto_ptr<Dml::Subscription> holder;
            EXPECT_EQ(
                Dml::kExtensionResolutionFailedCode, office.SubscribeTo(test.selection(), reader, holder).GetCode());
            EXPECT_FALSE(holder.get());
            EXPECT_TRUE(office.recording.calls.empty());
        }
    }

    const auto kStacks = testing::Values(StackKind::ResolverOnly, StackKind::ReadStack);
    // Supplies the suffix of the test name, as in
    // Stacks/ReferenceResolverReportTest.<test>/ReadStack. Names must be unique within a suite, so
    // a new StackKind needs its own text in Name().
    std::string StackName(const testing::TestParamInfo<StackKind>& info) { return Name(info.param); }
    INSTANTIATE_TEST_SUITE_P(Stacks, ReferenceResolverTimeNowTest, kStacks, StackName);
    INSTANTIATE_TEST_SUITE_P(Stacks, ReferenceResolverReportTest, kStacks, StackName);
}
