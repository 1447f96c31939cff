#include "common/DateTime.h"

#include <sys/time.h>

namespace Common
{
    DateTime::DateTime() : m_fields(), m_calendarTime(0), m_milliseconds(0), m_kind(kLocal), m_valid(false) {}

    DateTime::DateTime(std::uint32_t kind, std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
        std::int32_t minute, std::int32_t second, std::int32_t milliseconds)
        : m_fields(), m_calendarTime(0), m_milliseconds(0), m_kind(kind), m_valid(false)
    {
        SetFields(year, month, day, hour, minute, second, milliseconds);
    }

    void DateTime::SetFields(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
        std::int32_t minute, std::int32_t second, std::int32_t milliseconds)
    {
        m_fields = std::tm();
        m_fields.tm_sec = second;
        m_fields.tm_min = minute;
        m_fields.tm_hour = hour;
        m_fields.tm_mday = day;
        m_fields.tm_mon = month - 1;
        m_fields.tm_year = year - 1900;
        m_fields.tm_wday = -1;
        m_fields.tm_yday = -1;
        m_fields.tm_isdst = -1;
        m_milliseconds = milliseconds;
        m_calendarTime = mktime(&m_fields);
        m_valid = m_calendarTime != static_cast<std::time_t>(-1);

        if (m_valid && m_kind == kUtc)
        {
            // The fields were taken as local time: shift by the zone's
            // offset at that moment, daylight saving included.
            std::tm utc;
            std::tm local;
            if (gmtime_r(&m_calendarTime, &utc) && localtime_r(&m_calendarTime, &local))
            {
                local.tm_isdst = 0;
                const std::time_t offset = mktime(&utc) - mktime(&local);
                m_fields.tm_sec -= static_cast<int>(offset);
                m_calendarTime -= offset;
            }
        }
        UpdateFields();
    }

    void DateTime::UpdateFields()
    {
        std::tm fields;
        const bool converted = m_kind == kUtc ? gmtime_r(&m_calendarTime, &fields) != nullptr
                                              : localtime_r(&m_calendarTime, &fields) != nullptr;
        if (converted)
            m_fields = fields;
        else
            m_valid = false;
    }

    DateTime DateTime::FromCalendarTime(std::time_t calendarTime, std::int64_t milliseconds)
    {
        DateTime value;
        std::tm fields;
        if (!localtime_r(&calendarTime, &fields))
            return value;
        // The clock's reading is kept as it is: going back through the
        // broken-down fields could land on the other side of a daylight-saving
        // change, an hour away.
        value.m_fields = fields;
        value.m_calendarTime = calendarTime;
        value.m_milliseconds = milliseconds;
        value.m_valid = true;
        return value;
    }

    DateTime DateTime::Now()
    {
        timeval now;
        if (gettimeofday(&now, nullptr) == 0)
            return FromCalendarTime(now.tv_sec, now.tv_usec / 1000);
        return FromCalendarTime(std::time(nullptr), 0);
    }

    std::int64_t DateTime::DifferenceInMilliseconds(const DateTime& a, const DateTime& b)
    {
        return (a.m_milliseconds - b.m_milliseconds) +
            static_cast<std::int64_t>(difftime(a.m_calendarTime, b.m_calendarTime) * 1000.0);
    }
}
