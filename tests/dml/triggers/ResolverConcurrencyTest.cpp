/*
 * Follows a subscribed task count while another thread stores tasks. The main thread takes a
 * snapshot, then reads changes in a loop and applies each recorded diff to its own copy of the
 * team, until that copy shows every stored task or the deadline passes.
 */
#include "dml/triggers/ResolverSamples.h"

#include "por/TypedAccess.h"
#include "por/ops/UnitMerge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace ResolverSamples;

namespace
{
    const int kTasks = 40;

    std::uint64_t CountOf(const SharedUnit& team)
    {
        return Por::Util::GetUnitValue<unsigned long long>(Por::Util::GetUnitByTraitPath(u".tasks", *team));
    }
}

// Commits on one thread complete the parent and branch reads there; the
// client reads, and the holders run their branches, on another.
TEST(ResolverConcurrencyTest, CountsFollowCommitsMadeWhileTheClientReads)
{
    ResolverStack stack(StackKind::ReadStack);
    ASSERT_TRUE(stack.Store(Team(u"g1", u"Red")).IsEmpty());
    Collected snapshot;
    std::auto_ptr<Dml::Subscription> subscription;
    ASSERT_TRUE(stack.SubscribeTo(TeamsWithTaskCounts(), snapshot, subscription).IsEmpty());
    ASSERT_EQ(1U, snapshot.objects.size());
    SharedUnit team = snapshot.objects[0];

    std::atomic<bool> written(false);
    std::thread writer([&] {
        // Each task gets a one-character suffix counted up from 'A', so 40 tasks run from 'A' to
        // 'h' without a repeated key.
        for (int task = 0; task < kTasks; ++task)
            EXPECT_TRUE(
                stack.Store(Task(u"t" + Common::WString(1, Common::WChar(u'A' + task)), u"p1", u"g1")).IsEmpty());
        written = true;
    });

    RecordingSubscriptionReader reader;
    std::size_t applied = 0;
    const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Both conditions are needed: the writer must have finished and its last change must have been
    // applied here. The deadline keeps a lost notification from hanging the test.
    while (std::chrono::steady_clock::now() < deadline && !(written && CountOf(team) == kTasks))
    {
        TestSupport::RecordingHandler handler;
        JobPtr job = subscription->Read(reader, handler);
        if (!handler.WaitForCompletion(20))
        {
            // Nothing new yet: the dropped handle cancels the wait.
            job.reset();
            // The handler is local to this pass, so its completion must be awaited before it goes
            // out of scope.
            ASSERT_TRUE(handler.WaitForCompletion());
        }
        for (; applied < reader.calls.size(); ++applied)
        {
            const RecordingSubscriptionReader::Call& call = reader.calls[applied];
            ASSERT_EQ("Changed", call.kind);
            // A diff describes the step from the previous state, so each is applied once and in
            // order.
            team = Share(Por::Util::ApplyDiff(*team, *call.second, Factory()));
        }
    }
    writer.join();
    EXPECT_EQ(static_cast<std::uint64_t>(kTasks), CountOf(team));
}
