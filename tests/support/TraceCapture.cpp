#include "support/TraceCapture.h"

#include "support/ErrorCode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace TestSupport
{
    namespace
    {
        struct Store
        {
            std::mutex lock;
            std::vector<CapturedTrace> traces;
        };

        Store g_stores[2];

        template <int N>
        void OnText(std::int32_t level, std::uint32_t family, std::uint32_t index, const Common::WString& text)
        {
            std::lock_guard<std::mutex> lock(g_stores[N].lock);
            g_stores[N].traces.push_back(CapturedTrace{level, family, index, text, Common::Error()});
        }

        void OnError(std::int32_t level, const Common::Error& error)
        {
            std::lock_guard<std::mutex> lock(g_stores[1].lock);
            g_stores[1].traces.push_back(CapturedTrace{level, 0, 0, Common::WString(), error});
        }
    }

    TraceCapture::TraceCapture(bool withErrorCallback) : m_withErrorCallback(withErrorCallback)
    {
        Take();
        if (withErrorCallback)
            Common::Detail::RegisterTraceSink(Common::TraceSink{OnText<1>, nullptr, OnError});
        else
            Common::Detail::RegisterTraceSink(Common::TraceSink{OnText<0>, nullptr, nullptr});
    }

    TraceCapture::~TraceCapture() { Common::Detail::UnregisterTraceSink(m_withErrorCallback ? OnText<1> : OnText<0>); }

    std::vector<CapturedTrace> TraceCapture::Take()
    {
        Store& store = g_stores[m_withErrorCallback ? 1 : 0];
        std::lock_guard<std::mutex> lock(store.lock);
        std::vector<CapturedTrace> taken;
        taken.swap(store.traces);
        return taken;
    }

    void ExpectOneWarningTrace(TraceCapture& traces, std::uint32_t code)
    {
        const std::vector<CapturedTrace> captured = traces.Take();
        ASSERT_EQ(1U, captured.size());
        EXPECT_EQ(Common::kTraceWarning, captured[0].level);
        EXPECT_THAT(captured[0].error, ErrorIs(code));
    }
}
