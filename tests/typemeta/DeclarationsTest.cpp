// The type declarations as they stand once the module is loaded, and how a
// declaration unit is built and destroyed.
#include "typemeta/Declarations.h"

#include "common/Text.h"
#include "por/InMemoryUnitFactory.h"
#include "por/UnitPrinter.h"
#include "serialization/PORSerializer.h"

#include <gtest/gtest.h>

#include <boost/weak_ptr.hpp>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
    using Serialization::Declaration;
    using Serialization::DeclarationUnit;
    using Serialization::FieldMetaInfo;
    using Serialization::MetaInfoTrait;
    using Serialization::MetaInfoTraitList;
    namespace Detail = Serialization::Detail;

    struct LoadedUnit
    {
        const char* name;
        const DeclarationUnit& (*get)();
    };

    const LoadedUnit kLoadedUnits[] = {
        {"instance management", &Detail::GetInstanceManagementDeclarations},
        {"time period", &Detail::GetTimePeriodDeclarations},
        {"user", &Detail::GetUserDeclarations},
        {"progress", &Detail::GetProgressDeclarations},
        {"credentials", &Detail::GetCredentialsDeclarations},
        {"schedule management", &Detail::GetScheduleManagementDeclarations},
        {"task management", &Detail::GetTaskManagementDeclarations},
        {"configuration management", &Detail::GetConfigurationManagementDeclarations},
    };

    // ISO-8859-1 decoding, the oracle of byte-by-byte widening.
    Common::WString Latin1(const std::string& bytes)
    {
        Common::WString units;
        for (unsigned char byte : bytes)
            units += static_cast<Common::WChar>(byte);
        return units;
    }

    std::string Narrow(const Common::WString& text)
    {
        std::string utf8;
        Common::Utf16ToUtf8(utf8, text.data(), static_cast<std::uint32_t>(text.size()));
        return utf8;
    }

    // boost::hash_combine over the bytes and the NUL, in 32 bits.
    std::uint32_t HashOfLiteral(const char* text)
    {
        std::uint32_t seed = 0;
        for (std::size_t i = 0; i <= std::strlen(text); ++i)
            seed ^= static_cast<unsigned char>(text[i]) + 0x9E3779B9U + (seed << 6) + (seed >> 2);
        return seed;
    }

    // One line per static in building order: "type NAME" or "fields A(T,T) B(T)".
    std::vector<std::string> Outline(const DeclarationUnit& unit)
    {
        std::vector<std::string> lines;
        for (const DeclarationUnit::Static& s : unit.GetStatics())
        {
            if (s.declaration->kind == Declaration::kType)
            {
                lines.push_back("type " + Narrow(s.type->front().GetValue()));
                continue;
            }
            std::string line = "fields";
            for (const auto& field : s.fields)
            {
                line += std::string(" ") + field.first + "(";
                for (const MetaInfoTrait& trait : *field.second)
                    line += std::string(trait.GetName().GetText()) + (&trait == &field.second->back() ? "" : ",");
                line += ")";
            }
            lines.push_back(line);
        }
        return lines;
    }

    const Serialization::TypeMetaInfo& TypeStatic(const DeclarationUnit& unit, const char* name)
    {
        for (const DeclarationUnit::Static& s : unit.GetStatics())
        {
            if (s.declaration->kind == Declaration::kType && std::strcmp(s.declaration->typeName, name) == 0)
                return s.type;
        }
        ADD_FAILURE() << "no type static " << name;
        static const Serialization::TypeMetaInfo none;
        return none;
    }

    // The large units as their declaration lists give them, one line per
    // static in building order (the lines of Outline).
    const char* const kScheduleOutline[] = {
        "type ScheduleManagement::TimeOfDay",
        "type ScheduleManagement::Date",
        "type ScheduleManagement::RepeatDuringDay",
        "type ScheduleManagement::DailyCalendar",
        "type ScheduleManagement::WeeklyCalendar",
        "type ScheduleManagement::MonthlyDate",
        "type ScheduleManagement::MonthlyDayOfWeek",
        "type ScheduleManagement::MonthlyPeriodicDatePeriodic",
        "type ScheduleManagement::MonthlyPeriodicDateMask",
        "type ScheduleManagement::MonthlyPeriodicDayOfWeek",
        "type ScheduleManagement::MonthlyMaskDatePeriodic",
        "type ScheduleManagement::LogonAlarm",
        "type ScheduleManagement::LogoffAlarm",
        "type ScheduleManagement::TimeDistributionParameters",
        "type ScheduleManagement::TimeAlarm",
        "type ScheduleManagement::StartupAlarm",
        "type ScheduleManagement::ShutdownAlarm",
        "type ScheduleManagement::RebootAlarm",
        "type ScheduleManagement::PowerOffAlarm",
        "type ScheduleManagement::SpaceChangeAlarm",
        "type ScheduleManagement::TimeSinceTaskFinishedAlarm",
        "type ScheduleManagement::TimeSinceLastPolicyBackupAlarm",
        "type ScheduleManagement::OnceAlarm",
        "type ScheduleManagement::ApplicationInstallAlarm",
        "type ScheduleManagement::EventLogMessageAlarm",
        "type ScheduleManagement::CustomAlarm",
        "type ScheduleManagement::OnceADayCondition",
        "type ScheduleManagement::AllUsersIdleCondition",
        "type ScheduleManagement::DestinationAvailableCondition",
        "type ScheduleManagement::TimeIntervalCondition",
        "type ScheduleManagement::AllLoggedOffCondition",
        "type ScheduleManagement::TimeSinceLastPolicyBackupCondition",
        "type ScheduleManagement::OnceInLifeCondition",
        "type ScheduleManagement::Schedule",
    };

    const char* const kTaskOutline[] = {
        "type TaskManagement::TaskOptions",
        "type TaskManagement::Task",
        "type TaskManagement::NextExecutionTime",
        "type TaskManagement::TaskStatistics",
        "type TaskManagement::DeployedTask",
        "type TaskManagement::Capabilities",
        "type TaskManagement::TaskFilter",
        "fields ID(PrimaryKey)",
        "type TaskManagement::Events::TaskModify",
        "type TaskManagement::Events::TaskStateChanged",
        "type TaskManagement::Events::TaskProgress",
        "type TaskManagement::Events::TaskCompleted",
        "type TaskManagement::Events::TaskCompletedWithError",
        "type TaskManagement::Events::TaskCounterChanged",
        "type TaskManagement::Events::TaskStartingData",
    };

    const char* const kConfigurationOutline[] = {
        "type Connectivity::Logon",
        "fields Password(Obscured) User(Obscured)",
        "type ConfigurationManagement::TraceConfiguration",
        "type ConfigurationManagement::SnmpTraceConfiguration",
        "type ConfigurationManagement::EventTraceConfiguration",
        "type ConfigurationManagement::CommonNotifyConfiguration",
        "type ConfigurationManagement::EmailNotifyConfiguration",
        "type ConfigurationManagement::NotificationConfiguration",
        "type ConfigurationManagement::DisasterRecoveryPlanConfiguration",
        "type ConfigurationManagement::ArchiveProtectionConfiguration",
        "type ConfigurationManagement::CompressionLevelConfiguration",
        "type ConfigurationManagement::ErrorConfiguration",
        "type ConfigurationManagement::BackupErrorConfiguration",
        "type ConfigurationManagement::FileSecurityConfiguration",
        "type ConfigurationManagement::ArchiveFileSecurityConfiguration",
        "type ConfigurationManagement::PriorityConfiguration",
        "type ConfigurationManagement::SnapshotStorageConfiguration",
        "type ConfigurationManagement::LvmSnapshotsConfiguration",
        "type ConfigurationManagement::VolumeConfiguration",
        "type ConfigurationManagement::IntermediateLocationConfiguration",
        "type ConfigurationManagement::IncrementalBackupConfiguration",
        "type ConfigurationManagement::ArchiveSplittingConfiguration",
        "type ConfigurationManagement::MediaComponentsConfiguration",
        "type ConfigurationManagement::FtpConnectionConfiguration",
        "type ConfigurationManagement::EjectingRules",
        "type ConfigurationManagement::AdditionalBackupConfiguration",
        "type ConfigurationManagement::AdditionalRestoreConfiguration",
        "type ConfigurationManagement::VMPowerManagementConfiguration",
        "type ConfigurationManagement::SpeedConfiguration",
        "type ConfigurationManagement::CommandConfiguration",
        "type ConfigurationManagement::PrePostCommandConfiguration",
        "type ConfigurationManagement::FileLevelBackupSnapshotConfiguration",
        "type ConfigurationManagement::SchedulerTaskStartConditions",
        "type ConfigurationManagement::SchedulerTaskFailureHandling",
        "type ConfigurationManagement::ExclusionsInfo",
        "type ConfigurationManagement::InitialSeedingConfiguration",
        "type ConfigurationManagement::ProxyServerConfiguration",
        "type ConfigurationManagement::GeneralOnlineBackupConfiguration",
        "type ConfigurationManagement::OnlineBackupConfiguration",
        "type ConfigurationManagement::SimultaneousBackupsConfiguration",
        "type ConfigurationManagement::BackupCatalogingConfiguration",
        "type ConfigurationManagement::DiskBackupConfiguration",
        "type ConfigurationManagement::BackupConfiguration",
        "type ConfigurationManagement::FileRestoreConfiguration",
        "type ConfigurationManagement::RestoreConfiguration",
        "type ConfigurationManagement::BehaviorConfiguration",
        "type ConfigurationManagement::ProtectionConfiguration",
        "type ConfigurationManagement::RetentionsConfiguration",
        "type ConfigurationManagement::GeneralConfiguration",
        "type ConfigurationManagement::SyncConfiguration",
        "type ConfigurationManagement::WolProxyConfiguration",
        "type ConfigurationManagement::CustomerExperienceConfiguration",
        "type ConfigurationManagement::CentralizedConfiguration",
        "type ConfigurationManagement::MachineManagementConfiguration",
        "type ConfigurationManagement::SimultaneousBackupsLimitsConfiguration",
        "type ConfigurationManagement::ManagedMachineConfiguration",
        "type ConfigurationManagement::StorageServerConfiguration",
        "type ConfigurationManagement::OxelReportingConfiguration",
        "type ConfigurationManagement::OxelConfiguration",
        "type ConfigurationManagement::ApplianceDeploymentParams",
        "type ConfigurationManagement::InstanceBinding",
        "type ConfigurationManagement::ApplianceBindingParams",
        "type ConfigurationManagement::ApplianceDeploymentConfiguration",
        "type ConfigurationManagement::ApplianceBindingConfiguration",
        "type ConfigurationManagement::VMwareEsxConfiguration",
        "type ConfigurationManagement::VMwareEsxRegistry",
        "type ConfigurationManagement::VMCentralizedConfiguration",
        "type ConfigurationManagement::VMConfiguration",
        "type ConfigurationManagement::AcceptedAlertsCleanup",
        "type ConfigurationManagement::InactiveAlertsAcceptance",
        "type ConfigurationManagement::AlertCleanupRules",
        "type ConfigurationManagement::ImmediateAlertsNotification",
        "type ConfigurationManagement::AlertsReportNotification",
        "type ConfigurationManagement::AlertEmailNotification",
        "type ConfigurationManagement::AlertTimeBasedOption",
        "type ConfigurationManagement::AlertConfiguration",
        "type ConfigurationManagement::InactivitySettings",
        "type ConfigurationManagement::ReplicationConfiguration",
        "type ConfigurationManagement::DiskManagementConfiguration",
        "type ConfigurationManagement::PelqConfiguration",
        "type ConfigurationManagement::ConfigurationSavedEventData",
        "type ConfigurationManagement::ActivityRetentionConfiguration",
        "type ConfigurationManagement::CatalogConfiguration",
        "fields Password(Obscured)",
    };

    TEST(DeclarationsTest, SmallUnitsInBuildingOrder)
    {
        EXPECT_EQ(
            (std::vector<std::string>{"type InstanceManagement::Instance", "type InstanceManagement::ConditionNode",
                "fields ID(PrimaryKey,Instance)", "type InstanceManagement::Events::InstanceUpdate",
                "type InstanceManagement::Events::InstanceRemoved"}),
            Outline(Detail::GetInstanceManagementDeclarations()));
        EXPECT_EQ((std::vector<std::string>{"type Common::TimePeriod"}), Outline(Detail::GetTimePeriodDeclarations()));
        EXPECT_EQ((std::vector<std::string>{"type Core::User"}), Outline(Detail::GetUserDeclarations()));
        EXPECT_EQ((std::vector<std::string>{"type Core::Progress"}), Outline(Detail::GetProgressDeclarations()));
        // Iteration follows byte order, not the order of entry.
        EXPECT_EQ((std::vector<std::string>{"fields Password(Obscured) UserName(Obscured)", "type Common::Credentials",
                      "type AccessManagement::Logon"}),
            Outline(Detail::GetCredentialsDeclarations()));
    }

    template <std::size_t N>
    void ExpectOutline(const char* const (&expected)[N], const DeclarationUnit& unit)
    {
        const std::vector<std::string> outline = Outline(unit);
        ASSERT_EQ(N, outline.size());
        for (std::size_t i = 0; i < N; ++i)
            EXPECT_EQ(expected[i], outline[i]) << "static " << i + 1;
    }

    TEST(DeclarationsTest, LargeUnitsInBuildingOrderAndCounts)
    {
        {
            SCOPED_TRACE("schedule management");
            ExpectOutline(kScheduleOutline, Detail::GetScheduleManagementDeclarations());
        }
        {
            SCOPED_TRACE("task management");
            ExpectOutline(kTaskOutline, Detail::GetTaskManagementDeclarations());
        }
        {
            SCOPED_TRACE("configuration management");
            ExpectOutline(kConfigurationOutline, Detail::GetConfigurationManagementDeclarations());
        }

        // Types and field tables of every unit.
        const struct
        {
            const DeclarationUnit& (*get)();
            std::size_t types;
            std::size_t tables;
        } counts[] = {{&Detail::GetInstanceManagementDeclarations, 4, 1}, {&Detail::GetCredentialsDeclarations, 2, 1},
            {&Detail::GetScheduleManagementDeclarations, 34, 0}, {&Detail::GetTaskManagementDeclarations, 14, 1},
            {&Detail::GetConfigurationManagementDeclarations, 82, 2}};
        for (const auto& c : counts)
        {
            std::size_t types = 0;
            std::size_t tables = 0;
            for (const DeclarationUnit::Static& s : c.get().GetStatics())
                (s.declaration->kind == Declaration::kType ? types : tables) += 1;
            EXPECT_EQ(c.types, types);
            EXPECT_EQ(c.tables, tables);
        }
    }

    TEST(DeclarationsTest, EveryTypeStaticHoldsItsNameWidenedByteByByte)
    {
        std::set<std::string> names;
        for (const LoadedUnit& loaded : kLoadedUnits)
        {
            for (const DeclarationUnit::Static& s : loaded.get().GetStatics())
            {
                if (s.declaration->kind != Declaration::kType)
                {
                    EXPECT_FALSE(s.type) << loaded.name;
                    continue;
                }
                const char* name = s.declaration->typeName;
                EXPECT_TRUE(s.fields.empty()) << name;
                ASSERT_TRUE(s.type) << name;
                EXPECT_EQ(1, s.type.use_count()) << name;
                ASSERT_EQ(1U, s.type->size()) << name;
                const MetaInfoTrait& trait = s.type->front();
                EXPECT_STREQ("Is", trait.GetName().GetText()) << name;
                EXPECT_FALSE(trait.GetName().OwnsText()) << name;
                EXPECT_EQ(HashOfLiteral("Is"), trait.GetName().GetHash()) << name;
                EXPECT_EQ("StringValue", trait.GetKind()) << name;
                EXPECT_EQ(Latin1(name), trait.GetValue()) << name;
                EXPECT_EQ(std::strlen(name), trait.GetValue().size()) << name;
                EXPECT_TRUE(names.insert(name).second) << "declared twice: " << name;
            }
        }
        EXPECT_EQ(4U + 1 + 1 + 1 + 2 + 34 + 14 + 82, names.size());

        const struct
        {
            const DeclarationUnit& (*get)();
            const char* name;
            std::size_t units;
        } lengths[] = {{&Detail::GetCredentialsDeclarations, "Common::Credentials", 19},
            {&Detail::GetCredentialsDeclarations, "AccessManagement::Logon", 23},
            {&Detail::GetScheduleManagementDeclarations, "ScheduleManagement::Schedule", 28},
            {&Detail::GetScheduleManagementDeclarations, "ScheduleManagement::TimeSinceLastPolicyBackupCondition", 54},
            {&Detail::GetTaskManagementDeclarations, "TaskManagement::Task", 20},
            {&Detail::GetTaskManagementDeclarations, "TaskManagement::Events::TaskCompletedWithError", 46},
            {&Detail::GetConfigurationManagementDeclarations, "ConfigurationManagement::VMConfiguration", 40},
            {&Detail::GetConfigurationManagementDeclarations, "Connectivity::Logon", 19}};
        for (const auto& l : lengths)
        {
            const Serialization::TypeMetaInfo& type = TypeStatic(l.get(), l.name);
            ASSERT_TRUE(type) << l.name;
            EXPECT_EQ(l.units, type->front().GetValue().size()) << l.name;
        }
    }

    TEST(DeclarationsTest, FieldTraitsAreNilValuedAndNoListIsShared)
    {
        std::set<const void*> lists;
        std::size_t fields = 0;
        for (const LoadedUnit& loaded : kLoadedUnits)
        {
            for (const DeclarationUnit::Static& s : loaded.get().GetStatics())
            {
                if (s.type)
                {
                    EXPECT_TRUE(lists.insert(s.type.get()).second) << loaded.name;
                }
                for (const auto& field : s.fields)
                {
                    ++fields;
                    ASSERT_TRUE(field.second) << field.first;
                    EXPECT_EQ(1, field.second.use_count()) << field.first;
                    EXPECT_TRUE(lists.insert(field.second.get()).second) << field.first;
                    for (const MetaInfoTrait& trait : *field.second)
                    {
                        EXPECT_EQ("NilValue", trait.GetKind()) << field.first;
                        EXPECT_TRUE(trait.GetValue().empty()) << field.first;
                        // Made from 16-bit text: an own narrowed copy, no hash yet.
                        EXPECT_TRUE(trait.GetName().OwnsText()) << field.first;
                        EXPECT_EQ(0U, trait.GetName().GetHash()) << field.first;
                    }
                }
            }
        }
        EXPECT_EQ(1U + 2 + 1 + 2 + 1, fields);
        EXPECT_EQ(fields + 139, lists.size()); // and one list per type static
    }

    TEST(DeclarationsTest, BuildingOperations)
    {
        // Bytes above 127 widen to the same code points, undecoded.
        const MetaInfoTrait trait = Serialization::MakeIsTrait("N::\xC3\xA9\xFF");
        EXPECT_EQ(Latin1("N::\xC3\xA9\xFF"), trait.GetValue());
        EXPECT_EQ((Common::WString{u'N', u':', u':', 0xC3, 0xA9, 0xFF}), trait.GetValue());
        EXPECT_EQ("StringValue", trait.GetKind());
        EXPECT_STREQ("Is", trait.GetName().GetText());

        const Serialization::MetaInfoTraits single = Serialization::MakeSingleTraitVector(trait);
        ASSERT_EQ(1u, single.size());
        EXPECT_EQ(1u, single.capacity());
        EXPECT_EQ(trait, single.front());

        // A field entered twice keeps its last list.
        const Common::WChar* const first[] = {u"A"};
        const Common::WChar* const second[] = {u"B", u"C"};
        const Serialization::FieldDeclaration fields[] = {
            Serialization::DeclareField("F", first), Serialization::DeclareField("F", second)};
        const Declaration table[] = {Serialization::DeclareFieldTable(fields)};
        const DeclarationUnit unit(table);
        EXPECT_EQ((std::vector<std::string>{"fields F(B,C)"}), Outline(unit));
    }

    // A unit built afresh from a loaded unit's own table.
    std::unique_ptr<DeclarationUnit> Rebuild(const DeclarationUnit& loaded)
    {
        const std::vector<DeclarationUnit::Static>& statics = loaded.GetStatics();
        return std::unique_ptr<DeclarationUnit>(new DeclarationUnit(statics.front().declaration, statics.size()));
    }

    TEST(DeclarationsTest, StaticsGoInReverseOrderOfBuildingEachListOnce)
    {
        for (const LoadedUnit& loaded : kLoadedUnits)
        {
            std::unique_ptr<DeclarationUnit> unit = Rebuild(loaded.get());
            ASSERT_EQ(Outline(loaded.get()), Outline(*unit)) << loaded.name;

            // The lists of each static, in building order.
            std::vector<std::vector<boost::weak_ptr<const Serialization::MetaInfoTraits>>> held;
            for (const DeclarationUnit::Static& s : unit->GetStatics())
            {
                held.emplace_back();
                if (s.type)
                    held.back().push_back(s.type);
                for (const auto& field : s.fields)
                    held.back().push_back(field.second);
            }
            for (std::size_t remaining = held.size(); remaining > 0; --remaining)
            {
                ASSERT_TRUE(unit->DestroyLast()) << loaded.name;
                for (std::size_t i = 0; i < held.size(); ++i)
                {
                    for (const auto& list : held[i])
                        EXPECT_EQ(i >= remaining - 1, list.expired()) << loaded.name << " static " << i;
                }
            }
            EXPECT_FALSE(unit->DestroyLast());
        }

        // Whole units released by their destructor.
        std::unique_ptr<DeclarationUnit> unit = Rebuild(Detail::GetConfigurationManagementDeclarations());
        boost::weak_ptr<const Serialization::MetaInfoTraits> first = unit->GetStatics().front().type;
        boost::weak_ptr<const Serialization::MetaInfoTraits> last = unit->GetStatics().back().fields.begin()->second;
        unit.reset();
        EXPECT_TRUE(first.expired());
        EXPECT_TRUE(last.expired());
    }

    // The credentials' field lists, written into a unit, mark both fields,
    // and the printed form hides their values.
    TEST(DeclarationsTest, CredentialFieldsComeOutObscured)
    {
        const DeclarationUnit& credentials = Detail::GetCredentialsDeclarations();
        const FieldMetaInfo& table = credentials.GetStatics().front().fields;
        auto fieldOf = [&](const char* name) {
            Serialization::FieldDescriptor field(name);
            field.fieldTraits = table.at(name);
            return field;
        };
        Serialization::FieldDescriptor record("Credentials");
        record.typeTraits = TypeStatic(credentials, "Common::Credentials");

        std::auto_ptr<Por::Construction::Unit> result;
        {
            std::auto_ptr<Serialization::Serializer> s =
                Por::Serialization::PORSerializer::Create(Por::Construction::GetDefaultUnitFactory(), result);
            s->BeginElement(record);
            s->WriteWideString(fieldOf("UserName"), u"operator");
            s->WriteWideString(fieldOf("Password"), u"s3cret");
            s->EndElement(record);
        }
        ASSERT_TRUE(result.get());
        const std::string printed = Narrow(Por::Util::PrintUnit(*result));
        EXPECT_EQ(std::string::npos, printed.find("operator")) << printed;
        EXPECT_EQ(std::string::npos, printed.find("s3cret")) << printed;
        EXPECT_NE(std::string::npos, printed.find("UserName (Common::String) = ***\n     [Obscured (NIL)]")) << printed;
        EXPECT_NE(std::string::npos, printed.find("Password (Common::String) = ***\n     [Obscured (NIL)]")) << printed;
        EXPECT_NE(std::string::npos, printed.find("[Is (Common::String) = Common::Credentials]")) << printed;
    }
}
