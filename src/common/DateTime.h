#pragma once

#include <cstdint>
#include <ctime>

namespace Common
{
    // A calendar time with milliseconds, broken down as local time or UTC.
    class DateTime
    {
    public:
        static constexpr std::uint32_t kLocal = 1;
        static constexpr std::uint32_t kUtc = 2;

        // Local and not valid.
        DateTime();
        // Month 1 to 12; fields out of range are normalised ("February 30th"
        // is March 1st or 2nd).
        DateTime(std::uint32_t kind, std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
            std::int32_t minute, std::int32_t second, std::int32_t milliseconds);

        void SetFields(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour, std::int32_t minute,
            std::int32_t second, std::int32_t milliseconds);
        // Broken-down time again from the calendar time.
        void UpdateFields();

        // The current local time with milliseconds.
        static DateTime Now();
        // The local time of a calendar time; Now with a given clock reading.
        static DateTime FromCalendarTime(std::time_t calendarTime, std::int64_t milliseconds);

        // a - b in milliseconds, whatever the kinds.
        static std::int64_t DifferenceInMilliseconds(const DateTime& a, const DateTime& b);

        const std::tm& GetFields() const { return m_fields; }
        std::time_t GetCalendarTime() const { return m_calendarTime; }
        std::int64_t GetMilliseconds() const { return m_milliseconds; }
        std::uint32_t GetKind() const { return m_kind; }
        bool IsValid() const { return m_valid; }

    private:
        std::tm m_fields;
        std::time_t m_calendarTime;
        std::int64_t m_milliseconds;
        std::uint32_t m_kind;
        bool m_valid;
    };
}
