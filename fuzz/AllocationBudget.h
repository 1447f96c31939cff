#pragma once

#include <cstddef>
#include <cstdint>

namespace Fuzz
{
    // While a budget lives, the bytes allocated on top of what was live when
    // it began may not exceed its limit: the first allocation past it stops
    // the program, so an input that builds far more than its size shows as
    // a find instead of passing unnoticed under the fuzzer's memory limit.
    class AllocationBudget
    {
    public:
        explicit AllocationBudget(std::uint64_t limit);
        ~AllocationBudget();
        AllocationBudget(const AllocationBudget&) = delete;
        AllocationBudget& operator=(const AllocationBudget&) = delete;

        // The most bytes that were live on top at once.
        std::uint64_t GetPeak() const;
    };

    // An element of the smallest text or binary form (four or five bytes)
    // builds some 200 bytes of tree at the peak of the vectors' growth, and
    // binary names may add 16 bytes per byte; more is an amplification.
    const std::uint64_t kTreeBytesPerInputByte = 64;

    // What a parse of `size` input bytes may build: `perByte` bytes of tree
    // per input byte, and a fixed allowance for the small structures.
    inline std::uint64_t ParseBudget(std::size_t size, std::uint64_t perByte) { return perByte * size + (1U << 20); }
}
