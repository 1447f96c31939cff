/*
 * Checks DateTime in a fixed time zone with daylight saving, so that the expected numbers do not
 * depend on the machine. The fixture sets the zone before each test and puts the old one back
 * afterwards. The tests build values from local or UTC fields, from a calendar time or from the
 * clock, and compare the normalised fields with the seconds since 1970.
 */
#include "common/DateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include <sys/time.h>

using Common::DateTime;

namespace
{
    // Central European time with its daylight-saving rules, needing no tzdata.
    class DateTimeTest : public testing::Test
    {
    protected:
        // The old value is copied into a string before setenv runs, since the pointer from getenv
        // may not survive a change of the environment.
        void SetUp() override
        {
            const char* zone = std::getenv("TZ");
            m_hadZone = zone != nullptr;
            if (zone)
                m_zone = zone;
            // POSIX counts offsets westward, so CET-1 is one hour ahead of UTC. Summer time runs
            // from the last Sunday in March to the last Sunday in October, ending at 03:00 local
            // time. tzset makes the C library take up the change.
            setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
            tzset();
        }

        // Leaves the process as it was found, because the environment is shared with the tests
        // that run later.
        void TearDown() override
        {
            if (m_hadZone)
                setenv("TZ", m_zone.c_str(), 1);
            else
                unsetenv("TZ");
            tzset();
        }

    private:
        // Tells an unset TZ from one set to an empty string, which m_zone alone could not.
        bool m_hadZone = false;
        std::string m_zone;
    };

    // 2012-10-28: clocks go back from 03:00 CEST to 02:00 CET at 01:00 UTC.
    const std::time_t kFirstHalfPastTwo = 1351384200; // 00:30 UTC, 02:30 CEST
    // Exactly 3600 seconds after the first, yet with the same wall-clock time.
    const std::time_t kSecondHalfPastTwo = 1351387800; // 01:30 UTC, 02:30 CET
}

TEST_F(DateTimeTest, LocalFieldsAreNormalised)
{
    // February 2012 has 29 days, so the 30th becomes 1 March. tm_mon counts from 0, which makes
    // March 2, and midnight CET is 23:00 UTC on 29 February.
    const DateTime leap(DateTime::kLocal, 2012, 2, 30, 0, 0, 0, 0);
    ASSERT_TRUE(leap.IsValid());
    EXPECT_EQ(2012 - 1900, leap.GetFields().tm_year);
    EXPECT_EQ(2, leap.GetFields().tm_mon);
    EXPECT_EQ(1, leap.GetFields().tm_mday);
    EXPECT_EQ(4, leap.GetFields().tm_wday); // a Thursday
    EXPECT_EQ(1330556400, leap.GetCalendarTime());

    // 75 minutes carry into the hour: 12:75 becomes 13:15 CEST, which is 11:15 UTC.
    const DateTime late(DateTime::kLocal, 2012, 7, 1, 12, 75, 0, 250);
    EXPECT_EQ(13, late.GetFields().tm_hour);
    EXPECT_EQ(15, late.GetFields().tm_min);
    EXPECT_EQ(1, late.GetFields().tm_isdst);
    EXPECT_EQ(1341141300, late.GetCalendarTime());
    EXPECT_EQ(250, late.GetMilliseconds());
    EXPECT_EQ(DateTime::kLocal, late.GetKind());
}

TEST_F(DateTimeTest, UtcFieldsAreTakenAsUtcInEitherSeason)
{
    // Noon UTC is 13:00 local time in January and 14:00 in July. A conversion that slipped in the
    // local offset, or the offset of one season, would fail at least one row.
    const struct
    {
        int month;
        std::time_t calendarTime;
    } cases[] = {{1, 1325419200}, {7, 1341144000}};
    for (const auto& c : cases)
    {
        const DateTime value(DateTime::kUtc, 2012, c.month, 1, 12, 0, 0, 0);
        ASSERT_TRUE(value.IsValid());
        EXPECT_EQ(c.calendarTime, value.GetCalendarTime()) << c.month;
        EXPECT_EQ(12, value.GetFields().tm_hour) << c.month;
        EXPECT_EQ(1, value.GetFields().tm_mday) << c.month;
        EXPECT_EQ(DateTime::kUtc, value.GetKind());
    }
}

TEST_F(DateTimeTest, DifferenceCountsSecondsAndMilliseconds)
{
    // The milliseconds are part of the difference: 2 seconds less 500 ms is 1500, and swapping the
    // operands flips the sign.
    const DateTime earlier(DateTime::kLocal, 2012, 5, 4, 10, 0, 0, 500);
    const DateTime later(DateTime::kLocal, 2012, 5, 4, 10, 0, 2, 0);
    EXPECT_EQ(1500, DateTime::DifferenceInMilliseconds(later, earlier));
    EXPECT_EQ(-1500, DateTime::DifferenceInMilliseconds(earlier, later));
    EXPECT_EQ(0, DateTime::DifferenceInMilliseconds(later, later));

    // Kinds are not looked at: the same moment given as UTC and as local.
    const DateTime utc(DateTime::kUtc, 2012, 5, 4, 8, 0, 2, 0);
    // 08:00:02 UTC is 10:00:02 CEST, so both have the same calendar time.
    EXPECT_EQ(0, DateTime::DifferenceInMilliseconds(utc, later));
}

TEST_F(DateTimeTest, EmptyValueIsLocalAndNotValid)
{
    const DateTime empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(DateTime::kLocal, empty.GetKind());
}

// The clock's reading survives the repeated hour at the end of daylight
// saving, so operations timed across it are not an hour off.
TEST_F(DateTimeTest, ClockReadingKeepsItsCalendarTimeInTheRepeatedHour)
{
    const DateTime first = DateTime::FromCalendarTime(kFirstHalfPastTwo, 100);
    const DateTime second = DateTime::FromCalendarTime(kSecondHalfPastTwo, 100);
    ASSERT_TRUE(first.IsValid());
    ASSERT_TRUE(second.IsValid());
    EXPECT_EQ(kFirstHalfPastTwo, first.GetCalendarTime());
    EXPECT_EQ(kSecondHalfPastTwo, second.GetCalendarTime());
    // Both readings show 02:30 local time; tm_isdst is the one field checked here that tells them
    // apart. Working the calendar time out again from the other fields would merge the two.
    for (const DateTime* value : {&first, &second})
    {
        EXPECT_EQ(2, value->GetFields().tm_hour);
        EXPECT_EQ(30, value->GetFields().tm_min);
        EXPECT_EQ(DateTime::kLocal, value->GetKind());
        EXPECT_EQ(100, value->GetMilliseconds());
    }
    EXPECT_EQ(1, first.GetFields().tm_isdst);
    EXPECT_EQ(0, second.GetFields().tm_isdst);
    EXPECT_EQ(3600000, DateTime::DifferenceInMilliseconds(second, first));
}

TEST_F(DateTimeTest, NowIsTheCurrentLocalTime)
{
    // time() may read a coarser clock that lags behind the one Now reads.
    timeval before;
    // Two readings of the clock enclose the one under test. They are compared in whole seconds, so
    // equal values are allowed at both ends.
    gettimeofday(&before, nullptr);
    const DateTime now = DateTime::Now();
    timeval after;
    gettimeofday(&after, nullptr);
    ASSERT_TRUE(now.IsValid());
    EXPECT_EQ(DateTime::kLocal, now.GetKind());
    EXPECT_GE(now.GetCalendarTime(), before.tv_sec);
    EXPECT_LE(now.GetCalendarTime(), after.tv_sec);
    EXPECT_GE(now.GetMilliseconds(), 0);
    EXPECT_LT(now.GetMilliseconds(), 1000);

    // The fields must be what the C library gives for the same calendar time, which ties the two
    // halves of the value together.
    std::tm expected;
    const std::time_t calendarTime = now.GetCalendarTime();
    ASSERT_NE(nullptr, localtime_r(&calendarTime, &expected));
    EXPECT_EQ(expected.tm_hour, now.GetFields().tm_hour);
    EXPECT_EQ(expected.tm_min, now.GetFields().tm_min);
    EXPECT_EQ(expected.tm_sec, now.GetFields().tm_sec);
    EXPECT_EQ(expected.tm_isdst, now.GetFields().tm_isdst);
}
