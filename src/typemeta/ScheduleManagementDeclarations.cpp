/*
 * Builds the type statics of the ScheduleManagement records when the module is loaded. The table
 * is constant data; the unit's constructor walks it from top to bottom and makes one "Is" trait
 * list per entry, holding the qualified name. The getter then gives out the finished unit by
 * reference, without building anything itself.
 */
#include "typemeta/Declarations.h"

namespace Serialization
{
    namespace
    {
        // The order of the entries is the order of building, and its reverse the order of
        // destruction. With 34 entries, TimeOfDay is built first and destroyed last, while
        // Schedule is built last and destroyed first. There is no field table here, so the field
        // map of every static stays empty.
        const Declaration kDeclarations[] = {
            DeclareType("ScheduleManagement::TimeOfDay"),
            DeclareType("ScheduleManagement::Date"),
            DeclareType("ScheduleManagement::RepeatDuringDay"),
            DeclareType("ScheduleManagement::DailyCalendar"),
            DeclareType("ScheduleManagement::WeeklyCalendar"),
            DeclareType("ScheduleManagement::MonthlyDate"),
            DeclareType("ScheduleManagement::MonthlyDayOfWeek"),
            DeclareType("ScheduleManagement::MonthlyPeriodicDatePeriodic"),
            DeclareType("ScheduleManagement::MonthlyPeriodicDateMask"),
            DeclareType("ScheduleManagement::MonthlyPeriodicDayOfWeek"),
            DeclareType("ScheduleManagement::MonthlyMaskDatePeriodic"),
            DeclareType("ScheduleManagement::LogonAlarm"),
            DeclareType("ScheduleManagement::LogoffAlarm"),
            DeclareType("ScheduleManagement::TimeDistributionParameters"),
            DeclareType("ScheduleManagement::TimeAlarm"),
            DeclareType("ScheduleManagement::StartupAlarm"),
            DeclareType("ScheduleManagement::ShutdownAlarm"),
            DeclareType("ScheduleManagement::RebootAlarm"),
            DeclareType("ScheduleManagement::PowerOffAlarm"),
            DeclareType("ScheduleManagement::SpaceChangeAlarm"),
            DeclareType("ScheduleManagement::TimeSinceTaskFinishedAlarm"),
            DeclareType("ScheduleManagement::TimeSinceLastPolicyBackupAlarm"),
            DeclareType("ScheduleManagement::OnceAlarm"),
            DeclareType("ScheduleManagement::ApplicationInstallAlarm"),
            DeclareType("ScheduleManagement::EventLogMessageAlarm"),
            DeclareType("ScheduleManagement::CustomAlarm"),
            DeclareType("ScheduleManagement::OnceADayCondition"),
            DeclareType("ScheduleManagement::AllUsersIdleCondition"),
            DeclareType("ScheduleManagement::DestinationAvailableCondition"),
            DeclareType("ScheduleManagement::TimeIntervalCondition"),
            DeclareType("ScheduleManagement::AllLoggedOffCondition"),
            DeclareType("ScheduleManagement::TimeSinceLastPolicyBackupCondition"),
            DeclareType("ScheduleManagement::OnceInLifeCondition"),
            DeclareType("ScheduleManagement::Schedule"),
        };

        // The array's length is deduced by the constructor template, so a new entry needs no count
        // changed elsewhere.
        const DeclarationUnit kUnit(kDeclarations);
    }

    const DeclarationUnit& Detail::GetScheduleManagementDeclarations() { return kUnit; }
}
