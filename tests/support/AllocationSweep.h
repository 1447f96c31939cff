#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace TestSupport
{
    struct AllocationSweepResult
    {
        // The allocations the guarded part made.
        std::size_t points = 0;
        // One line per point whose child did not end well: how it ended.
        std::vector<std::string> failures;
    };

    // For work where a failed allocation may end the process: runs
    // `scenario(point)` in a child process of its own for point 0, 1, ...
    // The scenario builds what it needs, fails allocation `point` of the part
    // it guards with an AllocationFailureInjector(point, 1), checks with
    // gtest assertions, and answers whether the injector failed one; the
    // sweep ends at the first point where it did not. A child that fails an
    // assertion, or does not exit, is reported. The child may have no thread
    // but the one that forked: the scenario makes its own services. Up to
    // `parallel` children run at once.
    AllocationSweepResult SweepAllocationsInChildren(const std::function<bool(std::size_t point)>& scenario,
        std::size_t limit = 20000, unsigned parallel = 4);
}
