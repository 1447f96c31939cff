#include "common/Thread.h"

#include "support/BoundedWait.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>

namespace
{
    std::uint32_t NeverRuns(std::uintptr_t) { return 0; }

    // Makes every thread created without attributes ask for a stack that
    // cannot be mapped, for as long as it lives. Process-wide, which is why
    // this test stays out of the concurrency program.
    class UncreatableThreads
    {
    public:
        UncreatableThreads()
        {
            pthread_getattr_default_np(&m_saved);
            pthread_attr_t huge;
            pthread_attr_init(&huge);
            const std::size_t size =
                sizeof(void*) == 4 ? static_cast<std::size_t>(0xF0000000U) : static_cast<std::size_t>(1) << 46;
            pthread_attr_setstacksize(&huge, size);
            pthread_setattr_default_np(&huge);
            pthread_attr_destroy(&huge);
        }
        ~UncreatableThreads()
        {
            pthread_setattr_default_np(&m_saved);
            pthread_attr_destroy(&m_saved);
        }

    private:
        pthread_attr_t m_saved;
    };

    TEST(ThreadTest, AThreadThatCouldNotStartIsNoThreadForEveryOperation)
    {
        sigset_t before;
        pthread_sigmask(SIG_BLOCK, nullptr, &before);
        Common::Thread* thread;
        {
            UncreatableThreads failing;
            thread = new Common::Thread(NeverRuns, 0);
        }
        sigset_t after;
        pthread_sigmask(SIG_BLOCK, nullptr, &after);
        EXPECT_EQ(sigismember(&before, SIGTERM), sigismember(&after, SIGTERM)) << "the creator's mask was not restored";
        ASSERT_EQ(0U, thread->GetHandle()) << "the thread was created after all";

        TestSupport::FinishWithin(std::chrono::milliseconds(10000), [&] {
            EXPECT_FALSE(thread->Wait(0xFFFFFFFF));
            EXPECT_FALSE(thread->Wait(0));
            EXPECT_EQ(0xFFFFFFFFU, thread->GetExitCode());
            EXPECT_EQ(2U, thread->GetPriority());
            thread->SetPriority(3);
            thread->Terminate();
            EXPECT_FALSE(thread->Wait(0));
            thread->Join();
            delete thread;
        });
    }

    TEST(ThreadTest, PriorityHelpersLeaveHandleZeroAlone)
    {
        EXPECT_EQ(2U, Common::ReadThreadPriorityLevel(0));
        EXPECT_EQ(ESRCH, Common::ApplyThreadPriorityLevel(0, 3));
    }
}
