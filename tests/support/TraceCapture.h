#pragma once

#include "common/Trace.h"

#include <mutex>
#include <vector>

namespace TestSupport
{
    struct CapturedTrace
    {
        std::int32_t level;
        std::uint32_t family;
        std::uint32_t index;
        Common::WString text;
        Common::Error error; // set when the sink took the error itself
    };

    // Sets the trace threshold for its lifetime.
    class TraceLevelScope
    {
    public:
        explicit TraceLevelScope(std::int32_t level) : m_saved(Common::GetTraceLevel())
        {
            Common::SetTraceLevel(level);
        }
        ~TraceLevelScope() { Common::SetTraceLevel(m_saved); }
        TraceLevelScope(const TraceLevelScope&) = delete;
        TraceLevelScope& operator=(const TraceLevelScope&) = delete;

    private:
        std::int32_t m_saved;
    };

    // Registers a sink for its lifetime and records what reaches it. One
    // capture of each kind may be alive at a time.
    class TraceCapture
    {
    public:
        // withErrorCallback: errors arrive as errors, otherwise as text.
        explicit TraceCapture(bool withErrorCallback = false);
        ~TraceCapture();
        TraceCapture(const TraceCapture&) = delete;
        TraceCapture& operator=(const TraceCapture&) = delete;

        std::vector<CapturedTrace> Take();

    private:
        bool m_withErrorCallback;
    };

    // What the capture holds is one trace at level 3, of an error with the
    // given code.
    void ExpectOneWarningTrace(TraceCapture& traces, std::uint32_t code);
}
