/*
 * Checks a queue whose tasks run in the order appended, on whichever thread is draining at the
 * time. Append only stores a task; Drain runs what is stored, unless a drain is already under way,
 * in which case it returns and leaves the work to that one. A DeferredDrains scope holds back the
 * drains asked for inside it until the outermost scope runs or ends. Each test records events in a
 * log and compares their order.
 */
#include "common/OrderedDrainer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Common::DeferredDrains;
    using Common::OrderedDrainer;

    // Locked because tasks and callers on different threads add entries; Entries hands out a copy,
    // so comparisons need no lock.
    class Log
    {
    public:
        void Add(const std::string& entry)
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_entries.push_back(entry);
        }
        std::vector<std::string> Entries() const
        {
            std::lock_guard<std::mutex> guard(m_lock);
            return m_entries;
        }

    private:
        mutable std::mutex m_lock;
        std::vector<std::string> m_entries;
    };

    typedef std::vector<std::string> Entries;

    TEST(OrderedDrainerConcurrencyTest, ATaskAppendedFromInsideATaskRunsAfterIt)
    {
        OrderedDrainer drainer;
        Log log;
        drainer.Append([&] {
            log.Add("outer begins");
            drainer.Append([&] { log.Add("inner"); });
            // Returns without running the inner task, since the outer one is still being drained.
            // That is why "outer ends" is logged before "inner".
            drainer.Drain();
            log.Add("outer ends");
        });
        drainer.Drain();
        EXPECT_EQ(log.Entries(), (Entries{"outer begins", "outer ends", "inner"}));
    }

    // The task waits for a caller on another thread, which finds the drain
    // busy, returns, and has its task run by the draining thread.
    TEST(OrderedDrainerConcurrencyTest, ACallerThatFindsAnotherDrainingLeavesItsTaskToIt)
    {
        OrderedDrainer drainer;
        Log log;
        const std::thread::id drainingThread = std::this_thread::get_id();
        std::thread::id ranOn;
        drainer.Append([&] {
            std::thread other([&] {
                drainer.Append([&] {
                    ranOn = std::this_thread::get_id();
                    log.Add("other's task");
                });
                drainer.Drain();
                log.Add("other returned");
            });
            // Joining inside the task means the other thread's Drain must not wait for the current
            // drain to end, or each thread would wait for the other.
            other.join();
        });
        drainer.Drain();
        EXPECT_EQ(log.Entries(), (Entries{"other returned", "other's task"}));
        EXPECT_EQ(ranOn, drainingThread);
    }

    TEST(OrderedDrainerConcurrencyTest, AFailingTaskLeavesTheOthersToRunAndTheDrainFree)
    {
        OrderedDrainer drainer;
        Log log;
        // Both failures are caught during the drain and the third task still runs; only the first
        // exception reaches the caller, after the queue is empty.
        drainer.Append([] { throw std::runtime_error("first"); });
        drainer.Append([] { throw std::runtime_error("second"); });
        drainer.Append([&] { log.Add("third"); });
        try
        {
            drainer.Drain();
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_EQ(std::string("first"), error.what());
        }
        // Would never be logged if the exception had left the drainer marked as busy.
        drainer.Append([&] { log.Add("later"); });
        drainer.Drain();
        EXPECT_EQ(log.Entries(), (Entries{"third", "later"}));
    }

    TEST(OrderedDrainerConcurrencyTest, DeferredDrainsRunWhenTheOutermostScopeRuns)
    {
        OrderedDrainer first;
        OrderedDrainer second;
        Log log;
        {
            DeferredDrains outer;
            {
                DeferredDrains inner;
                first.Append([&] { log.Add("first"); });
                first.Drain();
                // An inner scope's Run does nothing while an outer one is open, so the log is
                // still empty at the check below.
                inner.Run();
            }
            second.Append([&] { log.Add("second"); });
            second.Drain();
            // A repeated request for the same drainer neither runs its task twice nor moves it
            // behind the second drainer.
            first.Drain();
            EXPECT_EQ(log.Entries(), Entries());
            outer.Run();
            EXPECT_EQ(log.Entries(), (Entries{"first", "second"}));
        }
        // Deferral ends with the scope.
        first.Append([&] { log.Add("now"); });
        first.Drain();
        EXPECT_EQ(log.Entries().back(), "now");
    }

    TEST(OrderedDrainerConcurrencyTest, AScopeLeftByAnExceptionStillDrains)
    {
        OrderedDrainer drainer;
        Log log;
        try
        {
            // Run is never called here: the scope's destructor performs the deferred drain while
            // the exception unwinds, before the handler is entered.
            DeferredDrains scope;
            drainer.Append([&] { log.Add("ran"); });
            drainer.Drain();
            throw std::runtime_error("left");
        }
        catch (const std::runtime_error&)
        {
        }
        EXPECT_EQ(log.Entries(), (Entries{"ran"}));
    }
}
