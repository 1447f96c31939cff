#include "common/WaitableEvent.h"

#include "support/BoundedWait.h"
#include "support/SynchronisationInspectors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
    using Inspector = TestSupport::WaitableEventInspector;
    using TestSupport::FinishWithin;
    using TestSupport::WaitUntil;

    const std::chrono::milliseconds kLimit(10000);
    const std::uint32_t kLongWait = 10000;

    // A thread that waits on the event once and keeps the result.
    class Waiter
    {
    public:
        Waiter(Common::WaitableEvent& event, std::uint32_t milliseconds)
            : m_thread([this, &event, milliseconds] {
                  m_result = event.Wait(milliseconds);
                  m_done = true;
              })
        {
        }
        ~Waiter() { Finish(); }
        bool Done() const { return m_done; }
        bool Finish()
        {
            FinishWithin(kLimit, [this] {
                if (m_thread.joinable())
                    m_thread.join();
            });
            return m_result;
        }

    private:
        std::atomic<bool> m_done{false};
        std::atomic<bool> m_result{false};
        std::thread m_thread;
    };

    bool WaitersReach(Common::WaitableEvent& event, std::size_t count)
    {
        return WaitUntil(kLimit, [&] { return Inspector::Waiters(event) == count; });
    }

    struct TestingCase
    {
        bool manualReset;
        bool initiallySignalled;
        bool setFirst;
        std::vector<bool> tests; // results of consecutive Wait(0)
    };

    TEST(WaitableEventTest, ZeroWaitTestsAndConsumesAsTheResetModeSays)
    {
        const TestingCase cases[] = {
            {false, false, false, {false, false}},
            {false, true, false, {true, false}},
            {false, false, true, {true, false, false}},
            {true, false, false, {false, false}},
            {true, true, false, {true, true, true}},
            {true, false, true, {true, true, true}},
        };
        for (const TestingCase& c : cases)
        {
            Common::WaitableEvent event(c.manualReset, c.initiallySignalled);
            if (c.setFirst)
                event.Set();
            for (std::size_t i = 0; i < c.tests.size(); ++i)
                EXPECT_EQ(c.tests[i], event.Wait(0))
                    << "manual " << c.manualReset << ", signalled " << c.initiallySignalled << ", set " << c.setFirst
                    << ", test " << i;
            EXPECT_FALSE(Inspector::HasWaiterList(event)) << "a test that need not block made the waiter list";
        }
    }

    TEST(WaitableEventTest, SetOnASignalledAutomaticEventGivesOneRelease)
    {
        Common::WaitableEvent event(false, false);
        event.Set();
        event.Set();
        EXPECT_TRUE(event.Wait(0));
        EXPECT_FALSE(event.Wait(0));
    }

    TEST(WaitableEventTest, ManualResetReleasesEveryWaiterAndStaysSet)
    {
        Common::WaitableEvent event(true, false);
        Waiter first(event, kLongWait);
        Waiter second(event, kLongWait);
        ASSERT_TRUE(WaitersReach(event, 2));
        event.Set();
        EXPECT_TRUE(first.Finish());
        EXPECT_TRUE(second.Finish());
        EXPECT_TRUE(event.Wait(0));
        EXPECT_TRUE(event.Wait(kLongWait));
        EXPECT_EQ(0U, Inspector::Waiters(event));
    }

    TEST(WaitableEventTest, AutomaticResetReleasesTheEarliestWaiterOnly)
    {
        Common::WaitableEvent event(false, false);
        Waiter first(event, kLongWait);
        ASSERT_TRUE(WaitersReach(event, 1));
        Waiter second(event, kLongWait);
        ASSERT_TRUE(WaitersReach(event, 2));

        event.Set();
        EXPECT_TRUE(first.Finish());
        ASSERT_TRUE(WaitersReach(event, 1));
        EXPECT_FALSE(second.Done());
        EXPECT_FALSE(event.Wait(0)) << "the release was given twice";

        event.Set();
        EXPECT_TRUE(second.Finish());
        EXPECT_FALSE(event.Wait(0));
    }

    TEST(WaitableEventTest, TimedWaitOnAnUnsetEventFailsAfterItsTime)
    {
        Common::WaitableEvent event(false, false);
        const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        EXPECT_FALSE(event.Wait(100));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));
        EXPECT_EQ(0U, Inspector::Waiters(event));
    }

    TEST(WaitableEventTest, SetPassesOverAWaiterThatTimedOutButIsStillListed)
    {
        Common::WaitableEvent event(false, false);
        Waiter impatient(event, 100);
        ASSERT_TRUE(WaitersReach(event, 1));
        Waiter patient(event, kLongWait);
        ASSERT_TRUE(WaitersReach(event, 2));

        // Holding the event's lock keeps the timed-out waiter in the list.
        Inspector::LockEvent(event);
        EXPECT_TRUE(WaitUntil(kLimit, [&] { return Inspector::TimedOutWaiters(event) == 1; }));
        event.Set();
        Inspector::UnlockEvent(event);

        EXPECT_FALSE(impatient.Finish());
        EXPECT_TRUE(patient.Finish());
        EXPECT_FALSE(event.Wait(0));
    }

    TEST(WaitableEventTest, SetWithOnlyTimedOutWaitersStaysSignalled)
    {
        Common::WaitableEvent event(false, false);
        Waiter impatient(event, 50);
        ASSERT_TRUE(WaitersReach(event, 1));
        Inspector::LockEvent(event);
        EXPECT_TRUE(WaitUntil(kLimit, [&] { return Inspector::TimedOutWaiters(event) == 1; }));
        event.Set();
        Inspector::UnlockEvent(event);
        EXPECT_FALSE(impatient.Finish());
        EXPECT_TRUE(event.Wait(0)) << "the release was lost on a waiter that had timed out";
    }

    TEST(WaitableEventTest, ManyWaitersEachReleasedOnce)
    {
        Common::WaitableEvent event(false, false);
        std::atomic<int> released(0);
        std::vector<std::thread> waiters;
        const int count = 8;
        for (int i = 0; i < count; ++i)
            waiters.emplace_back([&] {
                if (event.Wait(kLongWait))
                    ++released;
            });
        for (int i = 0; i < count; ++i)
        {
            // Every Set finds either a waiter or the next Wait.
            ASSERT_TRUE(WaitUntil(kLimit, [&] { return released == i; }));
            ASSERT_TRUE(WaitUntil(kLimit, [&] { return Inspector::Waiters(event) == std::size_t(count - i); }));
            event.Set();
        }
        FinishWithin(kLimit, [&] {
            for (std::thread& waiter : waiters)
                waiter.join();
        });
        EXPECT_EQ(count, released);
        EXPECT_FALSE(event.Wait(0));
    }
}
