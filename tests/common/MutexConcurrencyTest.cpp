/*
 * Runs a recursive mutex, a lightweight mutex and the scoped lock over both against competing
 * threads, and checks who gets in, when, and what is left behind. A blocked thread is shown by an
 * atomic flag or counter that stays put after a short pause; a released one by a bounded join or
 * wait. The lightweight mutex is also used in bare zeroed storage, where an inspector reads its
 * owner, recursion, lock count and semaphore slot. The last test depends on initialisation order:
 * a mutex is locked by an earlier initialiser in the same source, and that hold must outlive the
 * mutex's own definition.
 */
#include "common/Mutex.h"

#include "support/BoundedWait.h"
#include "support/SynchronisationInspectors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace
{
    using Inspector = TestSupport::LightweightMutexInspector;
    using TestSupport::FinishWithin;
    using TestSupport::WaitUntil;

    // The limit bounds waits that should succeed, so it can be generous at no cost to a passing
    // run. The settle time is spent in full each time, and a slow machine can only make it miss a
    // wrongly admitted thread, not reject a correct mutex.
    const std::chrono::milliseconds kLimit(10000);
    const std::chrono::milliseconds kSettle(50);

    // Long enough for a thread that could pass a lock to have passed it.
    void Settle() { std::this_thread::sleep_for(kSettle); }

    TEST(MutexTest, IsRecursiveAndExcludesOtherThreadsUntilFullyUnlocked)
    {
        Common::Mutex mutex;
        EXPECT_EQ(0, mutex.Lock());
        EXPECT_EQ(0, mutex.Lock());

        // The other thread sets this only after it has the mutex, so false means it is still
        // blocked. The main thread's holds go from 2 to 1 to 0, and the flag may change only after
        // the last step.
        std::atomic<bool> acquired(false);
        std::thread other([&] {
            mutex.Lock();
            acquired = true;
            mutex.Unlock();
        });
        Settle();
        EXPECT_FALSE(acquired);
        EXPECT_EQ(0, mutex.Unlock());
        Settle();
        EXPECT_FALSE(acquired) << "one unlock of two released the mutex";
        EXPECT_EQ(0, mutex.Unlock());
        FinishWithin(kLimit, [&] { other.join(); });
        EXPECT_TRUE(acquired);
    }

    // The counter is a plain long, so the mutex alone keeps increments from being lost: 4 threads
    // of 20000 rounds must give exactly 80000.
    template <typename M>
    void CountUnderLock(M& mutex, int threads, int rounds, long& counter)
    {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                for (int i = 0; i < rounds; ++i)
                {
                    std::lock_guard<M> outer(mutex);
                    // A second hold by the same thread would block for ever on a mutex that is not
                    // recursive. The guards unlock in reverse order, so the increment lies inside
                    // both holds.
                    std::lock_guard<M> inner(mutex);
                    ++counter;
                }
            });
        FinishWithin(kLimit, [&] {
            for (std::thread& worker : workers)
                worker.join();
        });
    }

    TEST(MutexTest, KeepsCountsExactUnderContention)
    {
        Common::Mutex mutex;
        long counter = 0;
        CountUnderLock(mutex, 4, 20000, counter);
        EXPECT_EQ(80000, counter);
    }

    // A scoped lock let go with Unlock excludes nobody until Lock takes the
    // mutex again, and at its end releases only the hold it still has.
    template <typename M>
    void ScopedLockLetsGoForAWhile(M& mutex)
    {
        std::atomic<int> acquired(0);
        auto take = [&] {
            Common::ScopedLock<M> hold(mutex);
            ++acquired;
        };
        // Declared outside the scope because this thread is still blocked when the scoped lock
        // ends, and is joined only after the final unlock.
        std::thread second;
        // This thread's holds go 1 here, 2 with the scoped lock, then 1, 2, 1 through its three
        // calls, and 0 after the plain Unlock. The first thread can finish only if those calls
        // balance.
        mutex.Lock();
        {
            Common::ScopedLock<M> lock(mutex);
            lock.Unlock();
            lock.Lock();
            lock.Unlock();
            mutex.Unlock();
            std::thread first(take);
            FinishWithin(kLimit, [&] { first.join(); });
            EXPECT_EQ(1, acquired.load());

            lock.Lock();
            second = std::thread(take);
            Settle();
            EXPECT_EQ(1, acquired.load()) << "Lock did not take the mutex again";
            // Holds rise to 2, and the scoped Unlock leaves 1 that belongs to this plain Lock. If
            // the scope's end unlocked once more, the count would reach 0 and the second thread
            // would raise acquired to 2.
            mutex.Lock();
            lock.Unlock();
        }
        Settle();
        EXPECT_EQ(1, acquired.load()) << "the scope's end released a hold it had given up";
        mutex.Unlock();
        FinishWithin(kLimit, [&] { second.join(); });
        EXPECT_EQ(2, acquired.load());
    }

    TEST(MutexTest, ScopedLockLetsGoForAWhile)
    {
        Common::Mutex mutex;
        ScopedLockLetsGoForAWhile(mutex);
    }

    TEST(LightweightMutexTest, ScopedLockLetsGoForAWhile)
    {
        Common::LightweightMutex mutex;
        ScopedLockLetsGoForAWhile(mutex);
    }

    // The storage of a static before its constructor has run: all zero bytes.
    class ZeroFilledLightweightMutex : public testing::Test
    {
    protected:
        ZeroFilledLightweightMutex() { std::memset(m_bytes, 0, sizeof m_bytes); }
        ~ZeroFilledLightweightMutex() override
        {
            // A test that has already called Destroy must not have the mutex's destructor run a
            // second time.
            if (!m_destroyed)
                Destroy();
        }

        Common::LightweightMutex& Mutex()
        {
            // No constructor is called on these bytes: the first Lock of each test meets the
            // zeroes written by the fixture.
            return *std::launder(reinterpret_cast<Common::LightweightMutex*>(m_bytes));
        }
        void Destroy()
        {
            // Only the destructor runs; the storage belongs to the fixture and stays, which lets
            // tests look at the slot and the count afterwards.
            Mutex().~LightweightMutex();
            m_destroyed = true;
        }

        // A thread that locks the mutex, reports it, and unlocks when told.
        class Contender
        {
        public:
            explicit Contender(Common::LightweightMutex& mutex)
                : m_thread([this, &mutex] {
                      mutex.Lock();
                      m_acquired = true;
                      // Keeps the mutex held until Finish, so a test can examine the state while
                      // this thread is the owner.
                      while (!m_release)
                          std::this_thread::yield();
                      mutex.Unlock();
                  })
            {
            }
            ~Contender() { Finish(); }
            bool Acquired() const { return m_acquired; }
            // Tests call this and the destructor calls it again; the joinable check turns the
            // second call into a no-op. The join can end only once the thread has been able to
            // take the mutex.
            void Finish()
            {
                m_release = true;
                FinishWithin(kLimit, [this] {
                    if (m_thread.joinable())
                        m_thread.join();
                });
            }

        private:
            std::atomic<bool> m_acquired{false};
            std::atomic<bool> m_release{false};
            // Declared after the flags because members are initialised in declaration order, and
            // the thread starts using both flags as soon as it is constructed.
            std::thread m_thread;
        };

    private:
        alignas(Common::LightweightMutex) unsigned char m_bytes[sizeof(Common::LightweightMutex)];
        bool m_destroyed = false;
    };

    TEST_F(ZeroFilledLightweightMutex, RecursesWithoutMakingASemaphore)
    {
        Common::LightweightMutex& mutex = Mutex();
        // With one thread, recursion and lock count rise together: 1, 2, 3. The slot must still be
        // zero at the end, as nobody ever had to wait.
        for (int i = 1; i <= 3; ++i)
        {
            mutex.Lock();
            EXPECT_EQ(i, Inspector::Recursion(mutex));
            EXPECT_EQ(i, Inspector::LockCount(mutex));
            EXPECT_TRUE(pthread_equal(pthread_self(), Inspector::Owner(mutex)));
        }
        for (int i = 0; i < 3; ++i)
            mutex.Unlock();
        EXPECT_EQ(0, Inspector::LockCount(mutex));
        EXPECT_EQ(0U, Inspector::Owner(mutex));
        EXPECT_EQ(0U, Inspector::Slot(mutex));
    }

    TEST_F(ZeroFilledLightweightMutex, LastUnlockReleasesABlockedThreadThroughTheSemaphore)
    {
        Common::LightweightMutex& mutex = Mutex();
        mutex.Lock();
        mutex.Lock();
        mutex.Lock();
        Contender contender(mutex);
        // The lock count includes waiters: three holds here and one blocked contender make 4.
        // Waiting for that value ensures the unlocks below happen with a thread already queued.
        ASSERT_TRUE(WaitUntil(kLimit, [&] { return Inspector::LockCount(mutex) == 4; }));
        mutex.Unlock();
        mutex.Unlock();
        Settle();
        EXPECT_FALSE(contender.Acquired());
        mutex.Unlock();
        EXPECT_TRUE(WaitUntil(kLimit, [&] { return contender.Acquired(); }));
        // The semaphore made for the waiter stays in the slot after the hand-over; with no holder
        // or waiter left, the destructor is what clears it.
        EXPECT_NE(0U, Inspector::Slot(mutex));
        contender.Finish();
        EXPECT_EQ(0, Inspector::LockCount(mutex));
        Destroy();
        EXPECT_EQ(0U, Inspector::Slot(mutex)) << "an idle semaphore survived the destructor";
    }

    TEST_F(ZeroFilledLightweightMutex, DestroyedWithAWaiterFreesTheSemaphoreAfterTheLastAcquirer)
    {
        Common::LightweightMutex& mutex = Mutex();
        mutex.Lock();
        Contender contender(mutex);
        // One hold and one waiter make 2.
        ASSERT_TRUE(WaitUntil(kLimit, [&] { return Inspector::LockCount(mutex) == 2; }));
        // Make sure the semaphore exists before disposal starts.
        ASSERT_TRUE(WaitUntil(kLimit, [&] { return Inspector::Slot(mutex) != 0; }));

        // The mutex is destroyed while this thread holds it and another waits. The destructor has
        // to leave the semaphore and the recursion of 1 alone, or the Unlock below could not wake
        // the contender.
        Destroy();
        EXPECT_NE(0U, Inspector::Slot(mutex)) << "the semaphore was freed under a waiter";
        EXPECT_EQ(1, Inspector::Recursion(mutex));
        mutex.Unlock();
        EXPECT_TRUE(WaitUntil(kLimit, [&] { return contender.Acquired(); }));
        contender.Finish();
        EXPECT_EQ(0, Inspector::LockCount(mutex));
        // No second Destroy is needed: the slot is already empty once the contender, the last to
        // acquire, has unlocked.
        EXPECT_EQ(0U, Inspector::Slot(mutex));
    }

    TEST_F(ZeroFilledLightweightMutex, KeepsCountsExactUnderContention)
    {
        long counter = 0;
        CountUnderLock(Mutex(), 4, 20000, counter);
        EXPECT_EQ(80000, counter);
        EXPECT_EQ(0, Inspector::LockCount(Mutex()));
        // Whether a semaphore was made depends on how the threads met, so the slot is checked only
        // after the destructor, when it must be zero either way.
        Destroy();
        EXPECT_EQ(0U, Inspector::Slot(Mutex()));
    }
}

namespace LightweightMutexStatics
{
    extern Common::LightweightMutex g_lockedBeforeItsDefinition;

    // Dynamic initialisation that runs before the mutex's own definition
    // is reached; the mutex must keep the state it leaves.
    bool LockDuringStaticInitialisation()
    {
        // Two locks and one unlock leave a recursion of 1, the value the test looks for.
        g_lockedBeforeItsDefinition.Lock();
        g_lockedBeforeItsDefinition.Lock();
        g_lockedBeforeItsDefinition.Unlock();
        return true;
    }

    // Must stay above the mutex's definition: dynamic initialisation within one source runs in
    // order of definition, so swapping the two would no longer lock the mutex ahead of its own
    // initialisation.
    const bool g_lockedEarly = LockDuringStaticInitialisation();
    Common::LightweightMutex g_lockedBeforeItsDefinition;

    TEST(LightweightMutexTest, StaticLockedDuringStaticInitialisationKeepsItsState)
    {
        ASSERT_TRUE(g_lockedEarly);
        // The Unlock below uses up the hold left from start-up, so a repeated run in the same
        // process would find nothing to check.
        static bool checked = false;
        if (checked)
            GTEST_SKIP() << "the state left by static initialisation was taken by the first run";
        checked = true;
        // Static initialisation and the tests both run on the main thread.
        EXPECT_TRUE(pthread_equal(pthread_self(), Inspector::Owner(g_lockedBeforeItsDefinition)));
        EXPECT_EQ(1, Inspector::Recursion(g_lockedBeforeItsDefinition));
        g_lockedBeforeItsDefinition.Unlock();
        EXPECT_EQ(0, Inspector::LockCount(g_lockedBeforeItsDefinition));

        // The mutex must still work for another thread after its unusual start.
        std::atomic<bool> acquired(false);
        std::thread other([&] {
            g_lockedBeforeItsDefinition.Lock();
            acquired = true;
            g_lockedBeforeItsDefinition.Unlock();
        });
        FinishWithin(kLimit, [&] { other.join(); });
        EXPECT_TRUE(acquired);
    }
}
