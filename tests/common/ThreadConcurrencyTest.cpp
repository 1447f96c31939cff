#include "common/Thread.h"

#include "common/Mutex.h"
#include "common/WaitableEvent.h"
#include "support/BoundedWait.h"
#include "support/SynchronisationInspectors.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace
{
    using TestSupport::FinishWithin;
    using TestSupport::WaitUntil;

    const std::chrono::milliseconds kLimit(10000);
    const std::uint32_t kLongWait = 10000;
    const std::uint32_t kUnsetExitCode = 0xFFFFFFFF;

    template <typename T>
    std::uintptr_t ArgumentOf(T& object)
    {
        return reinterpret_cast<std::uintptr_t>(&object);
    }
    template <typename T>
    T& ObjectOf(std::uintptr_t argument)
    {
        return *reinterpret_cast<T*>(argument);
    }

    void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

    struct Gate
    {
        Common::WaitableEvent open{true, false};
        std::atomic<bool> entered{false};
    };

    std::uint32_t PassGate(std::uintptr_t argument)
    {
        Gate& gate = ObjectOf<Gate>(argument);
        gate.entered = true;
        gate.open.WaitForever();
        return 0x1234;
    }

    std::uint32_t WaitForeverOn(std::uintptr_t argument)
    {
        ObjectOf<Common::WaitableEvent>(argument).WaitForever();
        return 1;
    }

    void JoinWithin(Common::ThreadAccessor& thread)
    {
        FinishWithin(kLimit, [&] { thread.Join(); });
    }

    void TerminateWithin(Common::ThreadAccessor& thread)
    {
        FinishWithin(kLimit, [&] { thread.Terminate(); });
    }

    TEST(ThreadTest, ExitCodeAndWaitFollowTheFunction)
    {
        Gate gate;
        Common::Thread thread(PassGate, ArgumentOf(gate));
        Common::ThreadAccessor& accessor = thread;
        EXPECT_NE(0U, accessor.GetHandle());
        ASSERT_TRUE(WaitUntil(kLimit, [&] { return gate.entered.load(); }));
        EXPECT_EQ(kUnsetExitCode, accessor.GetExitCode());
        EXPECT_FALSE(accessor.Wait(0));
        EXPECT_FALSE(accessor.Wait(20));

        gate.open.Set();
        EXPECT_TRUE(accessor.Wait(kLongWait));
        EXPECT_EQ(0x1234U, accessor.GetExitCode());
        EXPECT_TRUE(accessor.Wait(0));
        EXPECT_EQ(2U, accessor.GetPriority()) << "a finished thread reads as level 2";

        JoinWithin(accessor);
        EXPECT_EQ(0U, accessor.GetHandle());
        JoinWithin(accessor);
        accessor.Terminate();
        EXPECT_TRUE(accessor.Wait(0));
        EXPECT_EQ(0x1234U, accessor.GetExitCode());
    }

    TEST(ThreadTest, DestroyedWhileRunningLetsTheThreadFinish)
    {
        Gate gate;
        {
            Common::Thread thread(PassGate, ArgumentOf(gate));
            ASSERT_TRUE(WaitUntil(kLimit, [&] { return gate.entered.load(); }));
        }
        gate.open.Set();
        // The detached thread frees the shared state; the leak checker and
        // the sanitizers watch it do so.
        Settle();
    }

    struct MaskProbe
    {
        sigset_t mask;
    };

    std::uint32_t ReadMask(std::uintptr_t argument)
    {
        pthread_sigmask(SIG_BLOCK, nullptr, &ObjectOf<MaskProbe>(argument).mask);
        return 0;
    }

    // Signals the C library lets no one block: the unblockable two and its
    // own, below the first real-time signal it offers.
    bool Blockable(int signal) { return signal != SIGKILL && signal != SIGSTOP && (signal < 32 || signal >= SIGRTMIN); }

    TEST(ThreadTest, RunsWithEverySignalBlockedAndLeavesTheCreatorsMaskAlone)
    {
        sigset_t none;
        sigset_t saved;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, &saved);

        MaskProbe probe;
        sigemptyset(&probe.mask);
        {
            Common::Thread thread(ReadMask, ArgumentOf(probe));
            EXPECT_TRUE(thread.Wait(kLongWait));
            JoinWithin(thread);
        }
        sigset_t after;
        pthread_sigmask(SIG_SETMASK, &saved, &after);

        for (int signal = 1; signal <= SIGRTMAX; ++signal)
        {
            if (!Blockable(signal))
                continue;
            EXPECT_EQ(1, sigismember(&probe.mask, signal)) << "signal " << signal << " reaches the thread";
            EXPECT_EQ(0, sigismember(&after, signal)) << "signal " << signal << " stayed blocked in the creator";
        }
    }

    struct SelfEnding
    {
        Common::WaitableEvent go{true, false};
        Common::Thread* thread = nullptr;
        Common::Mutex held;
        std::atomic<bool> passedTerminate{false};
    };

    std::uint32_t TerminateSelf(std::uintptr_t argument)
    {
        SelfEnding& self = ObjectOf<SelfEnding>(argument);
        self.go.WaitForever();
        std::lock_guard<Common::Mutex> hold(self.held);
        self.thread->Terminate();
        self.passedTerminate = true;
        return 7;
    }

    TEST(ThreadTest, TerminatingItselfEndsTheThreadWithTheExitCodeUnset)
    {
        SelfEnding self;
        Common::Thread thread(TerminateSelf, ArgumentOf(self));
        self.thread = &thread;
        self.go.Set();

        EXPECT_TRUE(thread.Wait(kLongWait));
        EXPECT_FALSE(self.passedTerminate);
        EXPECT_EQ(kUnsetExitCode, thread.GetExitCode());
        FinishWithin(kLimit, [&] {
            self.held.Lock();
            self.held.Unlock();
        });
        JoinWithin(thread);
        EXPECT_EQ(0U, thread.GetHandle());
    }

    TEST(ThreadTest, TerminatedFromOutsideRightAfterItsStart)
    {
        // The thread may still be starting up when the request comes.
        for (int round = 0; round < 20; ++round)
        {
            Common::WaitableEvent never(true, false);
            Common::Thread thread(WaitForeverOn, ArgumentOf(never));
            TerminateWithin(thread);
            EXPECT_TRUE(thread.Wait(0));
            EXPECT_EQ(0U, thread.GetHandle());
            EXPECT_EQ(kUnsetExitCode, thread.GetExitCode());
            EXPECT_EQ(2U, thread.GetPriority());
            thread.Terminate();
            JoinWithin(thread);
        }
    }

    TEST(ThreadTest, TerminatedWaiterLeavesTheEventUsable)
    {
        Common::WaitableEvent event(false, false);
        Common::Thread thread(WaitForeverOn, ArgumentOf(event));
        ASSERT_TRUE(WaitUntil(kLimit, [&] { return TestSupport::WaitableEventInspector::Waiters(event) == 1; }));
        TerminateWithin(thread);
        EXPECT_EQ(0U, TestSupport::WaitableEventInspector::Waiters(event));

        // A release must not be spent on the dead waiter.
        event.Set();
        EXPECT_TRUE(event.Wait(0));
        EXPECT_FALSE(event.Wait(0));
    }

    struct LockHolder
    {
        Common::Mutex mutex;
        Common::WaitableEvent never{true, false};
    };

    std::uint32_t HoldLockAndWait(std::uintptr_t argument)
    {
        LockHolder& holder = ObjectOf<LockHolder>(argument);
        std::lock_guard<Common::Mutex> hold(holder.mutex);
        holder.never.WaitForever();
        return 0;
    }

    TEST(ThreadTest, TerminatedThreadReleasesTheLocksItHolds)
    {
        LockHolder holder;
        Common::Thread thread(HoldLockAndWait, ArgumentOf(holder));
        ASSERT_TRUE(WaitUntil(kLimit, [&] { return TestSupport::WaitableEventInspector::Waiters(holder.never) == 1; }));
        TerminateWithin(thread);
        FinishWithin(kLimit, [&] {
            holder.mutex.Lock();
            holder.mutex.Unlock();
        });
    }

    struct ThreadWatcher
    {
        Common::Thread* watched = nullptr;
        std::atomic<bool> watching{false};
    };

    std::uint32_t WatchThread(std::uintptr_t argument)
    {
        ThreadWatcher& watcher = ObjectOf<ThreadWatcher>(argument);
        watcher.watching = true;
        watcher.watched->Wait(0xFFFFFFFF);
        return 0;
    }

    TEST(ThreadTest, TerminatedWhileWaitingForAnotherThreadLeavesThatThreadUsable)
    {
        Gate gate;
        Common::Thread watched(PassGate, ArgumentOf(gate));
        ThreadWatcher watcher;
        watcher.watched = &watched;
        Common::Thread watching(WatchThread, ArgumentOf(watcher));
        ASSERT_TRUE(WaitUntil(kLimit, [&] { return watcher.watching.load(); }));
        Settle();
        TerminateWithin(watching);

        FinishWithin(kLimit, [&] {
            EXPECT_FALSE(watched.Wait(0));
            watched.GetPriority();
        });
        gate.open.Set();
        EXPECT_TRUE(watched.Wait(kLongWait));
        JoinWithin(watched);
    }

    struct LightweightUser
    {
        Common::LightweightMutex mutex;
        Common::WaitableEvent never{true, false};
        std::atomic<bool> acquired{false};
    };

    std::uint32_t TakeLightweightMutexThenWait(std::uintptr_t argument)
    {
        LightweightUser& user = ObjectOf<LightweightUser>(argument);
        user.mutex.Lock();
        user.acquired = true;
        user.mutex.Unlock();
        user.never.WaitForever();
        return 0;
    }

    TEST(ThreadTest, ThreadWaitingForALightweightMutexEndsOnlyOnceItHasHadIt)
    {
        using Inspector = TestSupport::LightweightMutexInspector;
        LightweightUser user;
        user.mutex.Lock();
        Common::Thread thread(TakeLightweightMutexThenWait, ArgumentOf(user));
        ASSERT_TRUE(WaitUntil(kLimit, [&] { return Inspector::LockCount(user.mutex) == 2; }));

        std::thread terminator([&] { thread.Terminate(); });
        Settle();
        EXPECT_FALSE(user.acquired);
        user.mutex.Unlock();
        FinishWithin(kLimit, [&] { terminator.join(); });
        EXPECT_TRUE(user.acquired);
        EXPECT_EQ(0, Inspector::LockCount(user.mutex)) << "a cancelled waiter left its count behind";
        FinishWithin(kLimit, [&] {
            std::thread other([&] {
                user.mutex.Lock();
                user.mutex.Unlock();
            });
            other.join();
        });
    }

    TEST(ThreadPriorityTest, UnderTheTimeSharingPolicyEveryLevelReadsAsTheLowest)
    {
        Gate gate;
        Common::Thread thread(PassGate, ArgumentOf(gate));
        int policy;
        sched_param parameters;
        ASSERT_EQ(0, pthread_getschedparam(thread.GetHandle(), &policy, &parameters));
        if (sched_get_priority_min(policy) != sched_get_priority_max(policy))
            GTEST_SKIP() << "the test program runs under a policy with a range of priorities";
        for (std::uint32_t level : {0U, 1U, 2U, 3U, 9U})
        {
            thread.SetPriority(level);
            EXPECT_EQ(0U, thread.GetPriority()) << "level " << level;
        }
        gate.open.Set();
        JoinWithin(thread);
    }

    TEST(ThreadPriorityTest, UnderARealTimePolicyLevelsMapOntoItsRange)
    {
        Gate gate;
        Common::Thread thread(PassGate, ArgumentOf(gate));
        sched_param fifo;
        fifo.sched_priority = sched_get_priority_min(SCHED_FIFO);
        const int error = pthread_setschedparam(thread.GetHandle(), SCHED_FIFO, &fifo);
        if (error == EPERM)
        {
            gate.open.Set();
            JoinWithin(thread);
            GTEST_SKIP() << "real-time priorities need privilege";
        }
        ASSERT_EQ(0, error);

        const int min = sched_get_priority_min(SCHED_FIFO);
        const int max = sched_get_priority_max(SCHED_FIFO);
        const int mid = (min + max) / 2;
        const struct
        {
            std::uint32_t level;
            int priority;
            std::uint32_t readBack;
        } cases[] = {{3, max, 3}, {0, min, 0}, {2, mid, 2}, {1, mid - 1, 1}, {9, min, 0}};
        for (const auto& c : cases)
        {
            thread.SetPriority(c.level);
            int policy;
            sched_param parameters;
            ASSERT_EQ(0, pthread_getschedparam(thread.GetHandle(), &policy, &parameters));
            EXPECT_EQ(SCHED_FIFO, policy);
            EXPECT_EQ(c.priority, parameters.sched_priority) << "level " << c.level;
            EXPECT_EQ(c.readBack, thread.GetPriority()) << "level " << c.level;
            EXPECT_EQ(c.readBack, Common::ReadThreadPriorityLevel(thread.GetHandle()));
        }
        gate.open.Set();
        JoinWithin(thread);
    }
}
