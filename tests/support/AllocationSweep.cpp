/*
 * Runs a scenario once per allocation point, each time in a forked child, and turns the exit
 * statuses into one result. The parent keeps up to `parallel` children going, reaps whichever ends
 * first, and lowers `end` once a child reports that nothing was injected. Because children end in
 * no fixed order, failures are stored by point and filtered against the final end.
 */
#include "support/AllocationSweep.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace TestSupport
{
    namespace
    {
        // These exit statuses carry the child's verdict to the parent. Another status, such as 1
        // from code that called exit(1), is reported as "exit code 1".
        const int kInjected = 0;
        const int kNothingInjected = 3;
        const int kAssertionFailed = 4;
        const int kAssertionFailedNothingInjected = 5;
        // When this time is up, SIGALRM ends the child by its default action, and the parent
        // reports that signal as "did not end".
        const unsigned kChildSeconds = 60;

        // Needs a running test, since current_test_info() is null outside one.
        int FailedParts()
        {
            const testing::TestResult* const result = testing::UnitTest::GetInstance()->current_test_info()->result();
            int failed = 0;
            for (int i = 0; i < result->total_part_count(); ++i)
                failed += result->GetTestPartResult(i).failed() ? 1 : 0;
            return failed;
        }

        int RunChild(const std::function<bool(std::size_t)>& scenario, std::size_t point)
        {
            // The parent's failures so far came with the fork.
            const int failedBefore = FailedParts();
            // A point that hangs is a fault too.
            alarm(kChildSeconds);
            bool injected = false;
            try
            {
                injected = scenario(point);
            }
            catch (...)
            {
                // An exception let out of here would unwind the child through the parent's loop
                // and on into the rest of the test program.
                ADD_FAILURE() << "the scenario threw";
            }
            if (FailedParts() != failedBefore)
                return injected ? kAssertionFailed : kAssertionFailedNothingInjected;
            return injected ? kInjected : kNothingInjected;
        }
    }

    AllocationSweepResult SweepAllocationsInChildren(
        const std::function<bool(std::size_t point)>& scenario, std::size_t limit, unsigned parallel)
    {
        AllocationSweepResult result;
        std::map<pid_t, std::size_t> running;
        std::map<std::size_t, std::string> failed;
        // One past the last point that counts; it only shrinks. If the guarded part makes 10
        // allocations, points 0 to 9 inject and point 10 does not, so `end` becomes 10, though
        // points 11 to 13 may already be running.
        std::size_t end = limit;
        std::size_t next = 0;
        bool broken = false;
        while (!running.empty() || (next < end && !broken))
        {
            while (running.size() < parallel && next < end && !broken)
            {
                // Output still buffered at the fork would be copied into the child and written
                // twice, as both processes flush.
                std::fflush(nullptr);
                const pid_t child = fork();
                if (child < 0)
                {
                    result.failures.push_back("fork failed");
                    broken = true;
                    break;
                }
                if (child == 0)
                {
                    const int code = RunChild(scenario, next);
                    std::fflush(nullptr);
                    // No exit handlers: they belong to the parent's program.
                    _exit(code);
                }
                running[child] = next++;
            }
            if (running.empty())
                break;
            int status = 0;
            // This takes any child of the process, so one that the sweep did not start is passed
            // over below.
            const pid_t child = waitpid(-1, &status, 0);
            const auto found = running.find(child);
            if (found == running.end())
                continue;
            const std::size_t point = found->second;
            running.erase(found);
            if (WIFEXITED(status) && WEXITSTATUS(status) == kNothingInjected)
            {
                end = std::min(end, point);
                continue;
            }
            if (WIFEXITED(status) && WEXITSTATUS(status) == kAssertionFailedNothingInjected)
            {
                // Past the end, and failing there too.
                failed[point] = "after the last allocation: an assertion failed";
                // One more than the point, so that the failure just stored passes the filter at
                // the end. A failure at point 10 gives 11, and a like failure at point 12 is then
                // dropped.
                end = std::min(end, point + 1);
                continue;
            }
            if (WIFEXITED(status) && WEXITSTATUS(status) == kInjected)
                continue;
            std::string line = "allocation " + std::to_string(point) + ": ";
            if (WIFEXITED(status))
                line += WEXITSTATUS(status) == kAssertionFailed ? "an assertion failed"
                                                                 : "exit code " + std::to_string(WEXITSTATUS(status));
            else if (WIFSIGNALED(status))
                line += WTERMSIG(status) == SIGALRM ? "did not end" : "signal " + std::to_string(WTERMSIG(status));
            else
                line += "status " + std::to_string(status);
            failed[point] = line;
        }
        result.points = end;
        for (const auto& entry : failed)
        {
            if (entry.first < end)
                result.failures.push_back(entry.second);
        }
        if (end == limit)
            result.failures.push_back("more than " + std::to_string(limit) + " allocations");
        return result;
    }
}
