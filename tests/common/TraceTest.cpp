#include "common/Trace.h"

#include "support/TraceCapture.h"

#include <gtest/gtest.h>

namespace
{
    class TraceTest : public testing::Test
    {
    protected:
        void TearDown() override { Common::SetTraceLevel(Common::kInitialTraceLevel); }
    };
}

TEST_F(TraceTest, InitialThresholdPassesLevelTwoAndAbove)
{
    EXPECT_EQ(2, Common::GetTraceLevel());
    TestSupport::TraceCapture capture;
    Common::Trace(1, 0x124, 0, u"hidden");
    Common::Trace(2, 0x124, 0, u"shown");
    Common::Trace(4, 0x124, 1, u"also shown");
    const auto traces = capture.Take();
    ASSERT_EQ(2U, traces.size());
    EXPECT_EQ(2, traces[0].level);
    EXPECT_EQ(0x124U, traces[0].family);
    EXPECT_EQ(Common::WString(u"shown"), traces[0].text);
    EXPECT_EQ(1U, traces[1].index);
}

TEST_F(TraceTest, ErrorGoesAsTextWithoutErrorCallback)
{
    TestSupport::TraceCapture textOnly;
    TestSupport::TraceCapture withErrors(true);
    const Common::Error error(0x1, 0xFC0019, u"tenth wave");
    Common::TraceError(3, error);
    Common::TraceError(3, Common::Error());

    const auto texts = textOnly.Take();
    ASSERT_EQ(2U, texts.size());
    EXPECT_EQ(0xFCU, texts[0].family);
    EXPECT_EQ(0x19U, texts[0].index);
    EXPECT_EQ(Common::WString(u"tenth wave"), texts[0].text);
    EXPECT_EQ(0U, texts[1].family);
    EXPECT_EQ(0U, texts[1].index);
    EXPECT_TRUE(texts[1].text.empty());

    const auto errors = withErrors.Take();
    ASSERT_EQ(2U, errors.size());
    EXPECT_EQ(error.GetRecord(), errors[0].error.GetRecord());
    EXPECT_TRUE(errors[0].text.empty());
}

TEST_F(TraceTest, RaisedThresholdSilencesLowerLevels)
{
    TestSupport::TraceCapture capture;
    Common::SetTraceLevel(6);
    Common::Trace(4, 0, 0, u"x");
    Common::TraceError(5, Common::Error(1, 1));
    EXPECT_TRUE(capture.Take().empty());
    Common::Trace(6, 0, 0, u"y");
    EXPECT_EQ(1U, capture.Take().size());
}

TEST_F(TraceTest, NoSinkNoEffect)
{
    Common::Trace(4, 0, 0, u"nobody listens");
    Common::TraceError(4, Common::Error(1, 1));
    SUCCEED();
}
