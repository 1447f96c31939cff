/*
 * Puts a time limit on test work, either by running it on a second thread and waiting for its
 * signal, or by polling a condition on the calling thread. FinishWithin returns only once the work
 * is done; otherwise it prints the failure itself and ends the process, because a stuck thread
 * cannot be stopped.
 */
#include "support/BoundedWait.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace TestSupport
{
    namespace
    {
        struct Completion
        {
            std::mutex lock;
            std::condition_variable finished;
            bool done = false;
        };
    }

    void FinishWithin(std::chrono::milliseconds limit, const std::function<void()>& work)
    {
        std::shared_ptr<Completion> completion = std::make_shared<Completion>();
        // `work` is captured by reference, which holds because this function is left only after
        // the join or by ending the process. An exception that escapes `work` on this thread calls
        // std::terminate.
        std::thread runner([completion, &work] {
            work();
            std::lock_guard<std::mutex> guard(completion->lock);
            completion->done = true;
            completion->finished.notify_all();
        });
        bool done;
        {
            std::unique_lock<std::mutex> guard(completion->lock);
            // The predicate makes this return at once when the work finished before the wait
            // began.
            done = completion->finished.wait_for(guard, limit, [&] { return completion->done; });
        }
        if (!done)
        {
            const testing::TestInfo* const test = testing::UnitTest::GetInstance()->current_test_info();
            const std::string name =
                test ? std::string(test->test_suite_name()) + "." + test->name() : std::string("(no test)");
            std::fprintf(stderr, "FinishWithin: %s hangs: its work did not finish within %lld ms\n", name.c_str(),
                static_cast<long long>(limit.count()));
            ADD_FAILURE() << "the work did not finish within " << limit.count() << " ms";
            // What gtest prints when the test ends; no later test may run
            // while the stuck work can still reach this frame.
            if (test)
                if (testing::TestEventListener* printer =
                        testing::UnitTest::GetInstance()->listeners().default_result_printer())
                    printer->OnTestEnd(*test);
            std::fflush(stdout);
            std::fflush(stderr);
            // _Exit runs no destructors or exit handlers and need not flush streams, hence the two
            // flushes before it.
            std::_Exit(1);
        }
        runner.join();
    }

    bool WaitUntil(std::chrono::milliseconds limit, const std::function<bool()>& condition)
    {
        const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + limit;
        while (!condition())
        {
            // The condition gets a last look after the deadline, so a thread that was held up past
            // it still reports success. With a limit of 0 the condition is evaluated at most
            // twice, with no sleep.
            if (std::chrono::steady_clock::now() >= deadline)
                return condition();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
}
