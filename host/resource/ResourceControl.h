#pragma once

// Test control of the resource library stand-in, reached with dlsym on the
// loaded library; the module itself never calls these. VQA_RESOURCE_FAIL_INIT=1
// in the environment sets failInit from the start.
#include <cstdint>

extern "C"
{
    struct VqaResourceFaults
    {
        bool failInit; // InitResourceDataFileApi returns 0
        bool failOpen; // the open entry points leave the handle null
        bool failRead;
        bool failSize;
        bool failRewind;
        // An opened resource looks this many bytes long to Read (its size
        // stays the real one); 0xFFFFFFFF means no limit.
        std::uint32_t readLimit;
        // When set, every resource is these bytes instead of the archive entry.
        const std::uint8_t* data;
        std::uint32_t dataSize;
        // When set, GetResourceFileErrorApi writes these bytes and answers true.
        const std::uint8_t* errorChain;
        std::uint32_t errorChainSize;
    };

    struct VqaResourceCounters
    {
        std::uint32_t inits;
        std::uint32_t opens;
        std::uint32_t closes;
        char lastModulePath[4096];
        char lastName[256];
    };

    // Copies the faults (null restores normal behaviour) and resets the counters.
    typedef void (*VqaResourceSetFaultsFunction)(const VqaResourceFaults* faults);
    typedef void (*VqaResourceGetCountersFunction)(VqaResourceCounters* counters);
}
