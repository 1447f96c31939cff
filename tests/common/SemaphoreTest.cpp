#include "common/Semaphore.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <semaphore.h>

#include <cerrno>
#include <deque>

namespace
{
    // Failures that the next calls of sem_wait on this thread report
    // instead of waiting, and the number of calls made.
    thread_local std::deque<int>* t_scriptedFailures = nullptr;
    thread_local int t_waitCalls = 0;
}

// Stands in for the C library's sem_wait in this program so that failures
// which cannot be provoked for real can be scripted.
extern "C" int sem_wait(sem_t* semaphore)
{
    typedef int (*SemWait)(sem_t*);
    static const SemWait real = reinterpret_cast<SemWait>(dlsym(RTLD_NEXT, "sem_wait"));
    ++t_waitCalls;
    if (t_scriptedFailures != nullptr && !t_scriptedFailures->empty())
    {
        errno = t_scriptedFailures->front();
        t_scriptedFailures->pop_front();
        return -1;
    }
    return real(semaphore);
}

namespace
{
    TEST(SemaphoreTest, WaitResumesOnlyAfterAnInterruption)
    {
        const struct
        {
            std::deque<int> failures;
            int calls;
        } cases[] = {
            {{}, 1},
            {{EINTR}, 2},
            {{EINTR, EINTR, EINTR}, 4},
            {{EINVAL}, 1},
            {{EINTR, EINVAL}, 2},
        };
        for (const auto& c : cases)
        {
            Common::Semaphore* semaphore = Common::Semaphore::Create();
            ASSERT_NE(nullptr, semaphore);
            // A post, so that a wrong retry returns instead of hanging.
            Common::Semaphore::Post(semaphore);
            std::deque<int> failures = c.failures;
            t_scriptedFailures = &failures;
            t_waitCalls = 0;
            Common::Semaphore::Wait(semaphore);
            t_scriptedFailures = nullptr;
            EXPECT_EQ(c.calls, t_waitCalls) << "after " << c.failures.size() << " scripted failures";
            Common::Semaphore::Destroy(semaphore);
        }
    }
}
