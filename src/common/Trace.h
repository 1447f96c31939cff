#pragma once

#include "common/Error.h"

#include <cstdint>

namespace Common
{
    typedef void (*TraceTextCallback)(
        std::int32_t level, std::uint32_t family, std::uint32_t index, const WString& text);
    typedef void (*TraceErrorCallback)(std::int32_t level, const Error& error);

    struct TraceSink
    {
        TraceTextCallback text;
        void* reserved;
        TraceErrorCallback error; // may be null: errors then go to `text`
    };

    // The levels in use. Error records carry kTraceDebug as their
    // "TraceLevel" parameter; a threshold above kTraceError silences them all.
    const std::int32_t kTraceDebug = 1; // diagnostics
    const std::int32_t kTraceInfo = 2; // add-ons starting and stopping
    const std::int32_t kTraceWarning = 3; // failures that are skipped over
    const std::int32_t kTraceError = 4; // failures that are dropped

    const std::int32_t kInitialTraceLevel = kTraceInfo;

    void SetTraceLevel(std::int32_t level);
    std::int32_t GetTraceLevel();

    // Reaches every sink when level >= the threshold.
    void Trace(std::int32_t level, std::uint32_t family, std::uint32_t index, const WString& text);
    void TraceError(std::int32_t level, const Error& error);

    namespace Detail
    {
        // Not exported: the module itself registers no sink; tests and the host
        // program do. The registry is keyed by the text callback.
        void RegisterTraceSink(const TraceSink& sink);
        void UnregisterTraceSink(TraceTextCallback text);
    }
}
