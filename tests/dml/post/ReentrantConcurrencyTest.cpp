#include "dml/post/ReentrantPostOffice.h"

#include "dml/store/MemoryStoreSamples.h"
#include "standins/ExecutionService.h"
#include "standins/HostAsynchronizer.h"
#include "support/ScriptedPostOffice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace
{
    using namespace StoreSamples;
    using Host::ExecutionService;

    std::uint32_t NumberOf(const Por::View::Unit& object)
    {
        return Por::Util::GetUnitValue<std::uint32_t>(Por::Util::GetProperty(object, "n").GetUnit());
    }

    // Fails when two calls overlap; keeps the numbers in call order.
    class OrderReader : public Dml::ReportReader, public Dml::SubscriptionReader
    {
    public:
        OrderReader() : inside(0), overlaps(0) {}

        void Read(const Por::View::Unit& object) override { Note(object); }
        void Appeared(const Por::View::Unit& object) override { Note(object); }
        void Changed(const Por::View::Unit&, const Por::View::Unit& after) override { Note(after); }
        void Disappeared(const Por::View::Unit& object) override { Note(object); }

        std::vector<std::uint32_t> Numbers()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_numbers;
        }

        std::atomic<int> inside;
        std::atomic<int> overlaps;

    private:
        void Note(const Por::View::Unit& object)
        {
            if (++inside != 1)
                ++overlaps;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_numbers.push_back(NumberOf(object));
            }
            --inside;
        }

        std::mutex m_lock;
        std::vector<std::uint32_t> m_numbers;
    };

    TEST(ReentrantConcurrencyTest, PoolRunsTheReaderCallsOneAtATimeInDeliveryOrder)
    {
        const std::uint32_t kObjects = 40;
        ExecutionService service(ExecutionService::Mode::ThreadPool, 4);
        TestSupport::ScriptedPostOffice* inner = new TestSupport::ScriptedPostOffice;
        std::auto_ptr<Dml::PostOffice> owned(inner);
        Dml::ReentrantPostOffice office(owned, Factory(), &service.GetHostAsynchronizer());
        const Dml::ViewSpec spec(Share(Comp()), Share(Comp(Prop("ReentrantNotifications", Val(true)))));
        std::vector<std::uint32_t> expected;
        std::vector<SharedUnit> objects;
        for (std::uint32_t n = 0; n < kObjects; ++n)
        {
            expected.push_back(n);
            objects.push_back(Share(Comp(Prop("n", Val(n)))));
        }

        for (int round = 0; round < 10; ++round)
        {
            inner->Queue(TestSupport::ScriptedResponse(objects));
            OrderReader reader;
            std::auto_ptr<Dml::Subscription> subscription;
            TestSupport::RecordingHandler subscribed;
            {
                const JobPtr job = office.Subscribe(spec, reader, subscription, subscribed);
                ASSERT_TRUE(subscribed.WaitForCompletion());
            }
            EXPECT_TRUE(subscribed.GetResult().IsEmpty());
            EXPECT_EQ(expected, reader.Numbers());
            ASSERT_TRUE(subscription.get());

            const std::shared_ptr<TestSupport::ScriptedSubscriptionState> state = inner->GetLastSubscription();
            for (std::uint32_t n = 0; n < kObjects; ++n)
                state->PushAppeared(*objects[n]);
            OrderReader changes;
            TestSupport::RecordingHandler read;
            {
                const JobPtr job = subscription->Read(changes, read);
                ASSERT_TRUE(read.WaitForCompletion());
            }
            EXPECT_TRUE(read.GetResult().IsEmpty());
            EXPECT_EQ(expected, changes.Numbers());
            EXPECT_EQ(0, reader.overlaps.load() + changes.overlaps.load());
            subscription.reset();
        }
        EXPECT_TRUE(service.WaitIdle());
    }
}
