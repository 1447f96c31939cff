#include "common/Text.h"

#include <gtest/gtest.h>

#include <cstdio>

TEST(TextTest, FormatUnsignedMatchesPrintf)
{
    for (const std::uint32_t value : {0u, 7u, 10u, 149u, 65535u, 1000000u, 4294967295u})
    {
        char expected[16];
        std::snprintf(expected, sizeof expected, "%u", value);
        EXPECT_EQ(Common::WidenString(expected), Common::FormatUnsigned(value)) << value;
    }
}

TEST(TextTest, WidenStringStopsAtNulAndDoesNotDecode)
{
    EXPECT_EQ(Common::WString(u"abc"), Common::WidenString("abc"));
    EXPECT_EQ(Common::WString(u"\u00D0\u00BF"), Common::WidenString("\xD0\xBF"));
    EXPECT_EQ(Common::WString(u"ab"), Common::WidenString(std::string("ab\0cd", 5)));
    EXPECT_TRUE(Common::WidenString("").empty());
}
