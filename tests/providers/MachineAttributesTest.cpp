#include "providers/base/MachineAttributes.h"

#include "AttributeSamples.h"
#include "items/human/ResolutionTraits.h"
#include "por/PrintedUnits.h"
#include "por/UnitSamples.h"
#include "providers/base/InventoryConstants.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
    using namespace AttributeSamples;

    std::map<std::string, std::string> MachineBlocks(const Parameters& parameters, std::uint32_t type = 4)
    {
        return Blocks(*Qarn::Pvk::MakeMachineAttributes(MakeInstance(parameters, type), Samples::Factory()));
    }

    TEST(MachineAttributesTest, InstanceWithoutParameters)
    {
        const std::auto_ptr<Por::Construction::Unit> unit =
            Qarn::Pvk::MakeMachineAttributes(MakeInstance({}), Samples::Factory());
        EXPECT_EQ(Samples::Printed(*unit),
            " Root (Composite)\n"
            "   [MachineAttributes (b) = true]\n"
            "   AlternativeNames (Array)\n"
            "     [IsContainer (Common::String) = vector]\n"
            "     0 (Common::String) = dc/vm1\n"
            "     1 (Common::String) = 01234567-89AB-CDEF-0123-456789ABCDEF\n"
            "     2 (Common::String) = \n"
            "   AvailableOperations (Composite)\n"
            "     Backup (b) = true\n"
            "   BackupRestrictions (Array)\n"
            "     [IsContainer (Common::String) = vector]\n"
            "   BackupStatus (m) = 3\n"
            "   CPUs (t) = 0\n"
            "   HasAgent (b) = false\n"
            "   HostVersion (Common::String) = 10.0.0\n"
            "   InstanceID (Common::Guid) = 01234567-89AB-CDEF-0123-456789ABCDEF\n"
            "     [ForeignKey (NIL)]\n"
            "     [Instance (NIL)]\n"
            "   InstanceType (m) = 4\n"
            "   IsReplicated (b) = false\n"
            "   LastBackup (Composite)\n"
            "     Date (x) = 1700000000\n"
            "     Status (m) = 3\n"
            "   Memory (y) = 0\n"
            "   Name (Common::String) = \n"
            "   OperatingSystem (Common::String) = \n"
            "   Path (Common::String) = \n"
            "   State (t) = 0\n"
            "   Templates (Composite)\n"
            "     Machine Name (Common::String) = dc/vm1\n"
            "       [TemplateSource (NIL)]\n"
            "     Unique ID (Common::String) = 01234567-89AB-CDEF-0123-456789ABCDEF\n"
            "       [TemplateSource (NIL)]\n"
            "     Virtual Machine Name (Common::String) = dc/vm1\n"
            "       [TemplateSource (NIL)]\n"
            "     Virtualization Server Type (Common::String) = \n"
            "       [TemplateSource (NIL)]\n"
            "   Type (t) = 10\n"
            "   Uri (Common::String) = \n"
            "   VMHostName (Common::String) = \n"
            "   VmFeature (Array)\n"
            "     [IsContainer (Common::String) = vector]\n");
    }

    TEST(MachineAttributesTest, PlainParametersAreCopiedAsTheyAre)
    {
        const auto blocks = MachineBlocks({{u"Name", u"web"}, {u"Path", u"[ds1] web/web.vmx"},
            {u"OperatingSystem", u"Linux"}, {u"VMHostName", u"esx1"}, {u"Uri", u"vm:abc?type=vmwesx"},
            {u"Name", u"second"}, {u"HostVersion", u"6.7"}});
        EXPECT_EQ(blocks.at("Name"), "Name (Common::String) = web\n");
        EXPECT_EQ(blocks.at("Path"), "Path (Common::String) = [ds1] web/web.vmx\n");
        EXPECT_EQ(blocks.at("OperatingSystem"), "OperatingSystem (Common::String) = Linux\n");
        EXPECT_EQ(blocks.at("VMHostName"), "VMHostName (Common::String) = esx1\n");
        EXPECT_EQ(blocks.at("Uri"), "Uri (Common::String) = vm:abc?type=vmwesx\n");
        EXPECT_EQ(blocks.at("HostVersion"), "HostVersion (Common::String) = 6.7\n");
        EXPECT_EQ(blocks.at("AlternativeNames"),
            "AlternativeNames (Array)\n"
            "  [IsContainer (Common::String) = vector]\n"
            "  0 (Common::String) = dc/vm1\n"
            "  1 (Common::String) = 01234567-89AB-CDEF-0123-456789ABCDEF\n"
            "  2 (Common::String) = [ds1] web/web.vmx\n");
    }

    // Each row: the parameters (and instance type), then the blocks expected
    // and the members that must be absent.
    struct Row
    {
        const char* what;
        Parameters parameters;
        std::uint32_t type;
        std::map<std::string, std::string> expected;
        std::vector<std::string> absent;
    };

    std::string Template(const std::string& type)
    {
        return "Templates (Composite)\n"
               "  Machine Name (Common::String) = dc/vm1\n"
               "    [TemplateSource (NIL)]\n"
               "  Unique ID (Common::String) = 01234567-89AB-CDEF-0123-456789ABCDEF\n"
               "    [TemplateSource (NIL)]\n"
               "  Virtual Machine Name (Common::String) = dc/vm1\n"
               "    [TemplateSource (NIL)]\n"
               "  Virtualization Server Type (Common::String) = " +
            type + "\n    [TemplateSource (NIL)]\n";
    }

    const std::string kMemory = std::to_string(8ULL * 1024 * 1024 * 1024);

    TEST(MachineAttributesTest, ParametersGiveTheirAttributes)
    {
        const Row rows[] = {
            {"vmwesx", {{u"Type", u"vmwesx"}}, 4, {{"Type", "Type (t) = 1\n"}, {"Templates", Template("vmwesx")}}, {}},
            {"mshyperv", {{u"Type", u"mshyperv"}}, 4, {{"Type", "Type (t) = 5\n"}, {"Templates", Template("mshyperv")}},
                {}},
            {"vmwgsx has no platform", {{u"Type", u"vmwgsx"}}, 4,
                {{"Type", "Type (t) = 10\n"}, {"Templates", Template("vmwgsx")}}, {}},
            {"names compare exactly", {{u"Type", u"VMWESX"}}, 4,
                {{"Type", "Type (t) = 10\n"}, {"Templates", Template("VMWESX")}}, {}},
            {"first Type counts", {{u"Type", u"kvm"}, {u"Type", u"vmwesx"}}, 4, {{"Type", "Type (t) = 8\n"}}, {}},
            {"Suspended", {{u"State", u"Suspended"}}, 4, {{"State", "State (t) = 3\n"}}, {}},
            {"WaitInput", {{u"State", u"WaitInput"}}, 4, {{"State", "State (t) = 4\n"}}, {}},
            {"states compare exactly", {{u"State", u"running"}}, 4, {{"State", "State (t) = 0\n"}}, {}},
            {"CPUs keep the low 16 bits", {{u"CPUs", u"70000"}}, 4, {{"CPUs", "CPUs (t) = 4464\n"}}, {}},
            {"hexadecimal suffix", {{u"CPUs", u"10h"}}, 4, {{"CPUs", "CPUs (t) = 16\n"}}, {}},
            {"hexadecimal prefix", {{u"CPUs", u"0x10"}}, 4, {{"CPUs", "CPUs (t) = 16\n"}}, {}},
            {"digits before junk", {{u"CPUs", u"12abc"}}, 4, {{"CPUs", "CPUs (t) = 12\n"}}, {}},
            {"Memory", {{u"Memory", u"8589934592"}}, 4, {{"Memory", "Memory (y) = " + kMemory + "\n"}}, {}},
            {"two features in order", {{u"VmFeature", u"b-second"}, {u"Name", u"n"}, {u"VmFeature", u"a-first"}}, 4,
                {{"VmFeature",
                    "VmFeature (Array)\n"
                    "  [IsContainer (Common::String) = vector]\n"
                    "  0 (Common::String) = b-second\n"
                    "  1 (Common::String) = a-first\n"}},
                {}},
            {"restrictions", {{u"BackupRestrictions", u"NoQuiesce"}}, 4,
                {{"BackupRestrictions",
                    "BackupRestrictions (Array)\n"
                    "  [IsContainer (Common::String) = vector]\n"
                    "  0 (Common::String) = NoQuiesce\n"}},
                {}},
            {"empty InfrastructuralId", {{u"InfrastructuralId", u""}}, 4, {}, {"InfrastructuralId"}},
            {"InfrastructuralId", {{u"InfrastructuralId", u"vm-42"}}, 4,
                {{"InfrastructuralId", "InfrastructuralId (Common::String) = vm-42\n"},
                    {"AlternativeNames",
                        "AlternativeNames (Array)\n"
                        "  [IsContainer (Common::String) = vector]\n"
                        "  0 (Common::String) = dc/vm1\n"
                        "  1 (Common::String) = 01234567-89AB-CDEF-0123-456789ABCDEF\n"
                        "  2 (Common::String) = \n"
                        "  3 (Common::String) = vm-42\n"}},
                {}},
            {"VirtualCluster without ComputeResource", {{u"VirtualCluster", u"C1"}}, 4,
                {{"VirtualCluster", "VirtualCluster (Common::String) = C1\n"},
                    {"VirtualClusterName", "VirtualClusterName (Common::String) = \n"}},
                {}},
            {"VirtualCluster with ComputeResource", {{u"VirtualCluster", u""}, {u"ComputeResource", u"cr"}}, 4,
                {{"VirtualCluster", "VirtualCluster (Common::String) = \n"},
                    {"VirtualClusterName", "VirtualClusterName (Common::String) = cr\n"}},
                {}},
            {"ComputeResource alone", {{u"ComputeResource", u"cr"}}, 4, {}, {"VirtualCluster", "VirtualClusterName"}},
            {"SourceArchive on a machine", {{u"SourceArchive", u""}}, 4,
                {{"IsReplicated", "IsReplicated (b) = true\n"}}, {}},
            {"SourceArchive on another type", {{u"SourceArchive", u"a"}}, 5,
                {{"IsReplicated", "IsReplicated (b) = false\n"}, {"InstanceType", "InstanceType (m) = 5\n"}}, {}},
            {"empty HostVersion", {{u"HostVersion", u""}}, 4, {{"HostVersion", "HostVersion (Common::String) = \n"}},
                {}},
            {"two AgentIDs", {{u"AgentID", u"agent-2"}, {u"AgentID", u"agent-1"}}, 4,
                {{"HasAgent", "HasAgent (b) = true\n"},
                    {"AgentIDs",
                        "AgentIDs (Array)\n"
                        "  [IsContainer (Common::String) = vector]\n"
                        "  0 (Common::String) = agent-2\n"
                        "  1 (Common::String) = agent-1\n"}},
                {}},
            {"HostID alone", {{u"HostID", u""}}, 4, {{"HasAgent", "HasAgent (b) = true\n"}}, {"AgentIDs"}},
        };
        for (const Row& row : rows)
        {
            SCOPED_TRACE(row.what);
            const auto blocks = MachineBlocks(row.parameters, row.type);
            for (const auto& expected : row.expected)
            {
                ASSERT_EQ(blocks.count(expected.first), 1U) << expected.first;
                EXPECT_EQ(blocks.at(expected.first), expected.second);
            }
            for (const std::string& name : row.absent)
                EXPECT_EQ(blocks.count(name), 0U) << name;
        }
    }

    TEST(MachineAttributesTest, VirtualizationTypeCodeCoversEveryHypervisor)
    {
        const struct
        {
            Common::WString name;
            std::uint16_t code;
        } cases[] = {{u"vmww", 0}, {u"vmwgsx", 10}, {u"vmwesx", 1}, {u"vmwvs", 2}, {u"msvs", 4}, {u"msvpc", 3},
            {u"mshyperv", 5}, {u"parallelsw", 6}, {u"xen", 7}, {u"kvm", 8}, {u"rhev", 9}, {u"", 10}, {u"vmwesx ", 10},
            {u"Xen", 10}};
        for (const auto& c : cases)
            EXPECT_EQ(Qarn::Pvk::VirtualizationTypeCode(c.name), c.code) << std::string(c.name.begin(), c.name.end());
    }

    TEST(MachineAttributesTest, MachineItemCarriesKeyParentsPathAndNames)
    {
        const Qarn::Zel::ItemKey key(u"01234567-89AB-CDEF-0123-456789ABCDEF", Qarn::Pvk::kMachineTypeId);
        const std::vector<Qarn::Zel::ItemKey> parents = {
            Qarn::Pvk::GetAllMachinesGroupKey(), Qarn::Zel::ItemKey(u"S", Qarn::Pvk::kServerTypeId)};
        const std::auto_ptr<Qarn::Zel::Item> item = Qarn::Pvk::MakeMachineItem(
            MakeInstance({{u"Path", u"/vms/a"}, {u"InfrastructuralId", u"vm-7"}}), key, parents, Samples::Factory());
        EXPECT_TRUE(item->Key() == key);
        EXPECT_EQ(item->Parents().size(), 2U);
        EXPECT_TRUE(item->Parents()[1] == parents[1]);
        EXPECT_EQ(item->DisplayedName(), u"dc/vm1");
        EXPECT_EQ(item->PathElement(), u"dc/vm1");
        ASSERT_TRUE(item->Data());
        EXPECT_EQ(Blocks(*item->Data()).at("[traits]"), "[MachineAttributes (b) = true]\n");
        EXPECT_EQ(Qarn::Human::ReadItemAlternativeNames(*item),
            (Qarn::Human::WideStringList{u"dc/vm1", u"01234567-89AB-CDEF-0123-456789ABCDEF", u"/vms/a", u"vm-7"}));
    }

    TEST(MachineAttributesTest, ItemTypeOptionsAreTrue)
    {
        std::auto_ptr<Por::Construction::Unit> extensions = Samples::Factory().CreateComposite();
        Qarn::Pvk::AddSimultaneousBackupEnabled(*extensions, Samples::Factory());
        Qarn::Pvk::AddSequentialBackupSeparationEnabled(*extensions, Samples::Factory());
        EXPECT_EQ(Samples::Printed(*extensions),
            " Root (Composite)\n"
            "   SequentialBackupSeparationEnabled (b) = true\n"
            "   SimultaneousBackupEnabled (b) = true\n");
    }
}
