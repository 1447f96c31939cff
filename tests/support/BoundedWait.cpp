#include "support/BoundedWait.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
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
        std::thread runner([completion, &work] {
            work();
            std::lock_guard<std::mutex> guard(completion->lock);
            completion->done = true;
            completion->finished.notify_all();
        });
        bool done;
        {
            std::unique_lock<std::mutex> guard(completion->lock);
            done = completion->finished.wait_for(guard, limit, [&] { return completion->done; });
        }
        if (!done)
        {
            std::fprintf(stderr, "FinishWithin: the work did not finish within %lld ms; ending the test program\n",
                static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(3);
        }
        runner.join();
    }

    bool WaitUntil(std::chrono::milliseconds limit, const std::function<bool()>& condition)
    {
        const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + limit;
        while (!condition())
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return condition();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
}
