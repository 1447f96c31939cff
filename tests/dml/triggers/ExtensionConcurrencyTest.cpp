/*
 * Drives one counting branch holder, and then one child holder, from two threads at once: one
 * thread feeds events or parent changes, the other takes results. The threads are not paced
 * against each other, so while both run the tests demand only what holds for every interleaving.
 * The exact count is checked after the feeding thread has been joined.
 */
#include "dml/triggers/ExtensionSamples.h"

#include "dml/triggers/ChildHolder.h"
#include "dml/triggers/ExtensionBranch.h"
#include "por/TypedAccess.h"
#include "por/ops/UnitDiff.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <thread>

using namespace ExtensionSamples;

namespace
{
    const int kRounds = 200;

    std::uint64_t CountOf(const SharedUnit& value) { return Por::Util::GetUnitValue<unsigned long long>(*value); }
}

// Child events come on the thread that completes a child read, results are
// taken on the thread that delivers: the values must stay whole.
TEST(ExtensionConcurrencyTest, BranchValuesWrittenAndTakenOnTwoThreads)
{
    TestSupport::ScriptedPostOffice office;
    const boost::shared_ptr<Dml::ExtensionBranchHolder> branch = Dml::ChildBranchCounterHolder::Create(office,
        SharedUnit(), Dml::ExtensionReference(u".n", ShareMutable(Comp())),
        Share(Comp(Prop("owner", With(Nil(), "Join", Comp())))), Factory());
    const UnitPtr object = Object(u"c");
    std::thread events([&] {
        for (int round = 0; round < kRounds; ++round)
            branch->Appeared(*object);
    });
    // Between two takes the other thread may have added many appearances or none, so the count may
    // stand still but must not fall.
    std::uint64_t last = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        const std::uint64_t count = CountOf(branch->TakeResult());
        EXPECT_GE(count, last);
        last = count;
        // The answer is dropped: the call only puts one more access to the branch next to the
        // writing thread.
        branch->IsChanged();
    }
    events.join();
    // The same object appeared in each of the 200 rounds and is counted 200 times, so the branch
    // counts events, not distinct keys.
    EXPECT_EQ(CountOf(branch->TakeResult()), static_cast<std::uint64_t>(kRounds));
}

TEST(ExtensionConcurrencyTest, ParentChangesAndDeliveriesOnTwoThreads)
{
    TestSupport::ScriptedPostOffice office;
    const Dml::ResolveAttachConfig config(office, Factory());
    const UnitPtr first = Object(u"p", Prop("ref", Str(u"plain")), Prop("v", Val(std::uint32_t(0))));
    const UnitPtr second = Object(u"p", Prop("ref", Str(u"plain")), Prop("v", Val(std::uint32_t(1))));
    // Even rounds apply forth (v from 0 to 1) and odd rounds back (1 to 0), so each diff meets the
    // state it was made from. After 200 rounds v is 0 again.
    const UnitPtr forth = Por::Util::MakePackedDiff(*first, *second, Factory());
    const UnitPtr back = Por::Util::MakePackedDiff(*second, *first, Factory());
    const boost::shared_ptr<Dml::ChildHolder> holder =
        config.MakeChildHolder(SharedUnit(), ShareMutable(Por::Util::CopyUnit(*first, Factory())),
            boost::make_shared<Dml::ExtensionReferences>(
                1, Dml::ExtensionReference(u".ref", ShareMutable(With(Nil(), "ResolveAttach", Comp())))));
    std::thread changes([&] {
        for (int round = 0; round < kRounds; ++round)
            holder->Update(round % 2 ? *back : *forth);
    });
    RecordingSubscriptionReader reader;
    for (int round = 0; round < kRounds; ++round)
        holder->DeliverTo(reader);
    changes.join();
    // Picks up what the loop left over, so the reader has at least the appearance even if the loop
    // delivered nothing.
    holder->DeliverTo(reader);
    ASSERT_FALSE(reader.calls.empty());
    EXPECT_EQ(reader.calls.front().kind, "Appeared");
    for (std::size_t i = 1; i < reader.calls.size(); ++i)
        EXPECT_EQ(reader.calls[i].kind, "Changed");
}
