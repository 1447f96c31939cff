/*
 * Records the calls of an update subscription and offers them as a raw list, as short event
 * strings or as the resulting set of items. The three callbacks first let the call script count
 * the call and perhaps throw, then append under the lock. ReadUntil drives a subscription against
 * such a receiver until an expected number of calls has arrived.
 */
#include "support/RecordingUpdateConsumer.h"

#include "items/ItemUnits.h"
#include "support/AsyncDoubles.h"

#include <gtest/gtest.h>

namespace TestSupport
{
    void RecordingUpdateConsumer::Keep(RecordedUpdate::Kind kind, std::auto_ptr<Qarn::Zel::Item>& item)
    {
        // Must come before the release: when the script throws, the caller's auto_ptr still owns
        // the item and nothing is recorded.
        m_script.Next();
        const boost::shared_ptr<const Qarn::Zel::Item> kept(item.release());
        std::lock_guard<std::mutex> lock(m_lock);
        m_updates.push_back(RecordedUpdate{kind, kept->Key(), kept->PathElement(), kept});
    }

    void RecordingUpdateConsumer::ItemAppeared(std::auto_ptr<Qarn::Zel::Item>& item)
    {
        Keep(RecordedUpdate::Appeared, item);
    }

    void RecordingUpdateConsumer::ItemChanged(std::auto_ptr<Qarn::Zel::Item>& item)
    {
        Keep(RecordedUpdate::Changed, item);
    }

    void RecordingUpdateConsumer::ItemDisappeared(const std::pair<Qarn::Zel::ItemKey, Qarn::Zel::ItemName>& item)
    {
        m_script.Next();
        std::lock_guard<std::mutex> lock(m_lock);
        m_updates.push_back(RecordedUpdate{
            RecordedUpdate::Disappeared, item.first, item.second, boost::shared_ptr<const Qarn::Zel::Item>()});
    }

    std::vector<RecordedUpdate> RecordingUpdateConsumer::GetUpdates() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_updates;
    }

    std::vector<std::string> RecordingUpdateConsumer::Events() const
    {
        // Indexed by RecordedUpdate::Kind, so the order must match the enum: Appeared 0, Changed
        // 1, Disappeared 2.
        static const char kMarks[] = {'+', '~', '-'};
        std::vector<std::string> events;
        for (const RecordedUpdate& update : GetUpdates())
            events.push_back(kMarks[update.kind] + Qarn::Zel::NarrowUnitText(update.pathElement));
        return events;
    }

    std::map<Qarn::Zel::ItemKey, boost::shared_ptr<const Qarn::Zel::Item>> RecordingUpdateConsumer::Picture() const
    {
        // Replays the updates in order, the last one for a key winning: appeared, changed,
        // disappeared leaves no entry, and removing an unknown key does nothing.
        std::map<Qarn::Zel::ItemKey, boost::shared_ptr<const Qarn::Zel::Item>> picture;
        for (const RecordedUpdate& update : GetUpdates())
        {
            if (update.kind == RecordedUpdate::Disappeared)
                picture.erase(update.key);
            else
                picture[update.key] = update.item;
        }
        return picture;
    }

    void ReadUntil(Qarn::Zel::ItemUpdateSubscription& subscription, RecordingUpdateConsumer& receiver, int calls)
    {
        // The bound ends the loop even if the updates never come: 100 rounds of 100 ms are about
        // 10 s of waiting.
        for (int round = 0; round < 100 && receiver.GetCallCount() < calls; ++round)
        {
            RecordingHandler handler;
            const boost::shared_ptr<Async::Job> job = subscription.ReadUpdates(receiver, handler);
            if (!handler.WaitForCompletion(100))
            {
                job->Cancel();
                // The handler lives on this stack frame, so the cancelled read has to complete
                // before the next round. Its result is not checked, as a cancelled read need not
                // succeed.
                ASSERT_TRUE(handler.WaitForCompletion());
                continue;
            }
            ASSERT_TRUE(handler.GetResult().Succeeded());
        }
        // Equality, so extra calls fail the test as well as missing ones.
        EXPECT_EQ(calls, receiver.GetCallCount());
    }
}
