// The resolver in the read stack as a server core builds it: requests with
// "TimeNowOffset", "Count" and "ResolveAttach" from the central post office
// down to the memory store.
#include "dml/triggers/ResolverSamples.h"

#include "por/TypedAccess.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ResolverSamples;

namespace
{
    UnitPtr I64(std::int64_t value) { return Val(static_cast<long long>(value)); }

    UnitPtr CreatedAgo(const Common::WString& id, std::int64_t secondsAgo)
    {
        UnitPtr team = Team(id, u"T");
        // Measured back from the fixed clock: 60 seconds ago is 4102444740 and 7200 seconds ago is
        // 4102437600, whenever the test runs.
        UnitPtr created = I64(kNow - secondsAgo);
        Por::Util::AddProperty(*team, "created", created, Factory());
        return team;
    }

    // Teams made within the last hour, as a client writes it.
    UnitPtr RecentTeams()
    {
        // The value under "Greater" is itself a placeholder and becomes 4102441200, one hour
        // before kNow. The zeros are only carriers of the right integer type.
        return Comp(Prop("kind", Str(u"team")),
            Prop("created", With(I64(0), "Greater", With(I64(0), "TimeNowOffset", I64(-3600)))));
    }

    std::vector<Common::WString> Ids(const std::vector<SharedUnit>& objects)
    {
        std::vector<Common::WString> ids;
        for (const SharedUnit& object : objects)
            ids.push_back(Por::Util::GetUnitValue<Common::WString>(Por::Util::GetUnitByTraitPath(u".ID", *object)));
        // Sorted because the store reports in its own order, while the tests compare whole lists.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // g1 lies inside the last hour and g2 outside it. Two tasks belong to g1 and one to g2, so a
    // wrong choice of team shows up in the task lists and counts too.
    struct Timeline : ResolverStack
    {
        Timeline() : ResolverStack(StackKind::ReadStack)
        {
            EXPECT_TRUE(Store(CreatedAgo(u"g1", 60)).IsEmpty());
            EXPECT_TRUE(Store(CreatedAgo(u"g2", 7200)).IsEmpty());
            EXPECT_TRUE(Store(Task(u"t1", u"p1", u"g1")).IsEmpty());
            EXPECT_TRUE(Store(Task(u"t2", u"p1", u"g2")).IsEmpty());
            EXPECT_TRUE(Store(Task(u"t3", u"p1", u"g1")).IsEmpty());
        }
    };

    TEST(ResolverStackTest, TimeNowOffsetSelectsByTheClock)
    {
        Timeline stack;
        Collected teams;
        ASSERT_TRUE(stack.ReportAll(RecentTeams(), teams).IsEmpty());
        EXPECT_EQ(std::vector<Common::WString>{u"g1"}, Ids(teams.objects));

        // Inside a join's selection: the tasks of recent teams.
        Collected tasks;
        // The resolver must replace the placeholder inside the joined selection before the join
        // layer beneath it evaluates that selection.
        UnitPtr selection = Comp(Prop("kind", Str(u"task")), Prop("TeamID", With(Str(u""), "JoinById", RecentTeams())));
        ASSERT_TRUE(stack.ReportAll(selection, tasks).IsEmpty());
        EXPECT_EQ((std::vector<Common::WString>{u"t1", u"t3"}), Ids(tasks.objects));
    }

    TEST(ResolverStackTest, TimeNowOffsetAndCountTogether)
    {
        Timeline stack;
        // Timeline stores tasks that name p1 but not the person, and the strict attach further
        // down would drop all of them.
        ASSERT_TRUE(stack.Store(Person(u"p1", u"Ann")).IsEmpty());
        UnitPtr selection = RecentTeams();
        UnitPtr count = With(Nil(), "Count", TasksOfTeam());
        Por::Util::AddProperty(*selection, "tasks", count, Factory());
        Collected teams;
        ASSERT_TRUE(stack.ReportAll(selection, teams).IsEmpty());
        ASSERT_EQ(1U, teams.objects.size());
        // t1 and t3 belong to g1, which gives 2; g2 was already excluded by its time, so its task
        // is never part of a reported count.
        EXPECT_EQ(2U,
            Por::Util::GetUnitValue<unsigned long long>(Por::Util::GetUnitByTraitPath(u".tasks", *teams.objects[0])));

        // And the counted tasks with their owners attached.
        Collected tasks;
        // Three features meet in one request: the clock picks g1, the join keeps its tasks, and
        // the attach puts Ann into each.
        UnitPtr attached = TasksWithOwners(true);
        UnitPtr team = With(Str(u""), "JoinById", RecentTeams());
        Por::Util::AddProperty(*attached, "TeamID", team, Factory());
        ASSERT_TRUE(stack.ReportAll(attached, tasks).IsEmpty());
        // Asserting the exact list first also ensures that the loop below has something to check.
        ASSERT_EQ((std::vector<Common::WString>{u"t1", u"t3"}), Ids(tasks.objects));
        for (const SharedUnit& task : tasks.objects)
            EXPECT_EQ(
                u"Ann", Por::Util::GetUnitValue<Common::WString>(Por::Util::GetUnitByTraitPath(u".Owner.name", *task)));
    }
}
