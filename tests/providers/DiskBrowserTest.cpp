/*
 * Browses a machine's disk layout, and the names of the objects in it, through in-memory host
 * managers. A browse turns the machine id into a URI with the help of the instance manager, asks
 * the disk manager for the layout at that URI, and last has the names of its objects resolved. The
 * managers record their calls, and the tests read those records for order, arguments and the
 * absence of further calls after a failure. The shared outputs start with stale values, so a
 * failed browse can be seen to leave them alone.
 */
#include "providers/base/DiskBrowser.h"
#include "standins/DiskManager.h"
#include "standins/InstanceManagers.h"
#include "cluster/InstanceFixtures.h"
#include "core/ComponentLocator.h"
#include "items/Errors.h"
#include "support/ErrorCode.h"
#include "support/VirtualSlot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
    using namespace InstanceFixtures;
    using Qarn::Pvk::DiskBrowser;
    using testing::ElementsAre;
    using TestSupport::CatalogueMessageIs;
    using TestSupport::ErrorIs;
    using TestSupport::HasNoCause;
    using TestSupport::VirtualSlot;

    const std::uint32_t kFailed = Qarn::Zel::kItemEvaluationFailedCode;

    boost::shared_ptr<LayoutDisk> Disk(std::uint32_t number)
    {
        boost::shared_ptr<LayoutDisk> disk(new LayoutDisk);
        disk->Number = number;
        return disk;
    }

    boost::shared_ptr<LayoutVolume> Volume(std::uint32_t number)
    {
        boost::shared_ptr<LayoutVolume> volume(new LayoutVolume);
        volume->Number = number;
        return volume;
    }

    // Null entries in either vector are kept as they are, which is how SampleLayout puts a gap
    // among the volumes.
    boost::shared_ptr<PartitionScheme> Scheme(std::uint32_t number, std::vector<boost::shared_ptr<LayoutDisk>> disks,
        std::vector<boost::shared_ptr<LayoutVolume>> volumes)
    {
        boost::shared_ptr<PartitionScheme> scheme(new PartitionScheme);
        scheme->Number = number;
        scheme->Disks = std::move(disks);
        scheme->Volumes = std::move(volumes);
        return scheme;
    }

    // A group of two disks and three volumes (one null entry among them),
    // listed with its volumes before its disks, then a plain disk.
    boost::shared_ptr<DiskLayout> SampleLayout()
    {
        boost::shared_ptr<DiskLayout> layout(new DiskLayout);
        layout->Schemes.push_back(Scheme(10, {Disk(11), Disk(12)}, {Volume(13), nullptr, Volume(14), Volume(15)}));
        layout->Schemes.push_back(nullptr);
        layout->Schemes.push_back(Scheme(20, {Disk(21)}, {Volume(22)}));
        return layout;
    }

    // Keeps the order and any duplicates, so the result can be compared both with an expected
    // order and with the numbers the disk manager recorded.
    std::vector<std::uint32_t> NumbersOf(const DiskObjectNameList& names)
    {
        std::vector<std::uint32_t> numbers;
        for (const DiskObjectName& name : names)
            numbers.push_back(name.Number);
        return numbers;
    }

    // One comparison of this list shows which calls were made, in what order, and that none
    // followed.
    std::vector<std::string> Operations(const std::vector<Host::DiskManagerCall>& calls)
    {
        std::vector<std::string> operations;
        for (const auto& call : calls)
            operations.push_back(call.operation);
        return operations;
    }

    // The number 99 occurs nowhere in SampleLayout, so this entry cannot pass for a browsed one.
    DiskObjectNameList StaleNames()
    {
        DiskObjectName name;
        name.Name = u"stale";
        name.Number = 99;
        return {name};
    }

    Common::WString MachineId(std::uint32_t number) { return Common::GuidToWideString(Id(number)); }

    // Two machines: 1 with two "Uri" entries and a layout, 2 without a URI.
    struct Machines
    {
        // The second "Uri" has an empty layout of its own: a browse that took the wrong entry
        // would still succeed, but with another layout pointer. Objects 15, 20 and 21 are left
        // without a name on purpose.
        Machines()
        {
            inventory.Add(MakeInstance(1, 1, {{u"Name", u"one"}, {u"Uri", u"vm://one"}, {u"Uri", u"vm://other"}}));
            inventory.Add(MakeInstance(2, 1, {{u"Name", u"two"}}));
            disks.SetLayout(u"vm://one", layout);
            disks.SetLayout(u"vm://other", boost::shared_ptr<DiskLayout>(new DiskLayout));
            disks.SetName(u"vm://one", 10, u"Group");
            disks.SetName(u"vm://one", 11, u"Disk 0");
            disks.SetName(u"vm://one", 12, u"Disk 1");
            disks.SetName(u"vm://one", 13, u"C:");
            disks.SetName(u"vm://one", 14, u"D:");
            disks.SetName(u"vm://one", 22, u"E:");
        }

        // Writes into the fixture's own outputs, so a second browse in a test starts from what the
        // first one left there.
        Common::Error Browse(const Common::WString& machineId) { return browser.Browse(machineId, result, names); }

        boost::shared_ptr<DiskLayout> layout = SampleLayout();
        // Members are built in the order of declaration. The inventory, the instance manager and
        // the disk manager must stay above the browser, which is given their addresses.
        Host::InstanceInventory inventory;
        Host::InstanceManager instances{inventory};
        Host::DiskManager disks;
        Qarn::Pvk::VirtualDiskBrowser browser{&instances, Qarn::Pvk::CreateDiskBrowser(&disks)};

        // Kept beside the result so that a test can compare pointers: an equal pointer means the
        // output was not assigned a new layout.
        const boost::shared_ptr<DiskLayout> stale{new DiskLayout};
        boost::shared_ptr<DiskLayout> result = stale;
        DiskObjectNameList names = StaleNames();
    };

    class DiskBrowserTest : public ::testing::Test, protected Machines
    {
    };

    // Answers GetInstances with a fixed list, whatever it is asked.
    class FixedInstanceManager : public InstanceManagement::InstanceManager
    {
    public:
        explicit FixedInstanceManager(InstanceManagement::InstanceList answer) : m_answer(std::move(answer)) {}

        void Reserved2() override {}
        Common::Error GetAllInstanceIds(InstanceManagement::InstanceIdList&) override { return Common::Error(); }
        Common::Error GetInstances(
            const InstanceManagement::InstanceIdList&, InstanceManagement::InstanceList& instances) override
        {
            // The list is copied, not moved out, so a repeated call gets the same answer.
            instances = m_answer;
            return Common::Error();
        }

    private:
        InstanceManagement::InstanceList m_answer;
    };
}

// Pins what the compiler derives from the declarations: the mangled name of the pointer type and
// the positions in the virtual tables. Moving a class to another namespace or adding a virtual
// function ahead of these would still compile, but would change them.
TEST(DiskBrowserInterfacesTest, CastNameAndTablePositions)
{
    EXPECT_STREQ("PN14DiskManagement11DiskManagerE", typeid(DiskManagement::DiskManager*).name());

    Host::HostContext host;
    auto& disks = host.Add(149, std::make_unique<Host::DiskManager>());
    const ComponentManagement::ComponentLocator locator(&host);
    // The cast gives the address of the interface part of the object, which is what the locator
    // has to return.
    EXPECT_EQ(static_cast<DiskManagement::DiskManager*>(&disks),
        &ComponentManagement::GetComponentInterface<DiskManagement::DiskManager>(
            locator, ComponentManagement::kDiskManagerComponentId));

    EXPECT_EQ(2U, VirtualSlot(&DiskManagement::DiskManager::GetDiskLayout));
    EXPECT_EQ(3U, VirtualSlot(&DiskManagement::DiskManager::ResolveObjectNames));
    EXPECT_EQ(2U, VirtualSlot(&DiskBrowser::Browse));
}

TEST_F(DiskBrowserTest, NamesEachSchemeThenItsDisksThenItsVolumes)
{
    ASSERT_TRUE(Browse(MachineId(1)).Succeeded());

    // Pointer equality: the caller gets the disk manager's layout object itself, not a copy.
    EXPECT_EQ(layout, result);
    // The null volume between 13 and 14 and the null scheme between 10 and 20 add no entry and do
    // not end the walk.
    EXPECT_THAT(NumbersOf(names), ElementsAre(10U, 11U, 12U, 13U, 14U, 15U, 20U, 21U, 22U));
    std::vector<Common::WString> texts;
    for (const DiskObjectName& name : names)
    {
        EXPECT_EQ(1U, name.ByNumber);
        texts.push_back(name.Name);
    }
    // Objects 15, 20 and 21 have no name set. They keep their place with an empty text, so E:
    // still lines up with 22.
    EXPECT_THAT(texts, ElementsAre(u"Group", u"Disk 0", u"Disk 1", u"C:", u"D:", u"", u"", u"", u"E:"));

    // One instance asked for; the first "Uri" entry counts; the handle that
    // was handed out is the one resolved.
    ASSERT_EQ(1U, instances.GetCalls().size());
    EXPECT_EQ(Ids({1}), instances.GetCalls()[0].ids);
    const auto calls = disks.GetCalls();
    ASSERT_THAT(Operations(calls), ElementsAre("GetDiskLayout", "ResolveObjectNames"));
    EXPECT_EQ(u"vm://one", calls[0].uri);
    EXPECT_NE(nullptr, calls[1].handle);
    // The numbers go out in a single call, in the same order as the names come back.
    EXPECT_EQ(NumbersOf(names), calls[1].numbers);
}

TEST_F(DiskBrowserTest, MachineIdReadsInEitherCase)
{
    Common::WString lower = MachineId(1);
    for (auto& unit : lower)
    {
        // Digits and dashes have no case and stay. For a C the sum is 'C' - 'A' + 'a', which is
        // 'c'.
        if (unit >= u'A' && unit <= u'F')
            unit = static_cast<Common::WChar>(unit - u'A' + u'a');
    }
    ASSERT_TRUE(Browse(lower).Succeeded());
    EXPECT_EQ(layout, result);
}

// Without a "Uri" entry the disk manager is asked for the empty URI, and its
// answer decides.
TEST_F(DiskBrowserTest, InstanceWithoutUriAsksForTheEmptyUri)
{
    EXPECT_THAT(Browse(MachineId(2)), ErrorIs(kFailed, CatalogueMessageIs(Common::Msg::ZelItemEvaluationFailed)));
    // Three links, outermost first: the machine browser, the disk browser inside it, and the disk
    // manager's own code. This is a second browse, hence the two calls recorded below.
    EXPECT_THAT(Browse(MachineId(2)), TestSupport::ChainIs(std::vector<std::uint32_t>({kFailed, kFailed, Host::DiskManager::kUnknownMachineCode})));
    ASSERT_THAT(Operations(disks.GetCalls()), ElementsAre("GetDiskLayout", "GetDiskLayout"));
    EXPECT_EQ(u"", disks.GetCalls()[0].uri);

    // With a layout registered under the empty URI the same machine browses well, so the missing
    // entry is no failure in itself.
    disks.SetLayout(u"", layout);
    ASSERT_TRUE(Browse(MachineId(2)).Succeeded());
    EXPECT_EQ(layout, result);
}

TEST_F(DiskBrowserTest, FirstOfTwoInstancesIsUsed)
{
    // Both instances carry the same id and differ in their URI, so the recorded URI tells which
    // one was taken.
    FixedInstanceManager twoInstances(
        {MakeInstance(1, 1, {{u"Uri", u"vm://one"}}), MakeInstance(1, 1, {{u"Uri", u"vm://other"}})});
    Qarn::Pvk::VirtualDiskBrowser twoBrowser(&twoInstances, Qarn::Pvk::CreateDiskBrowser(&disks));
    ASSERT_TRUE(twoBrowser.Browse(MachineId(1), result, names).Succeeded());
    EXPECT_EQ(layout, result);
    EXPECT_EQ(u"vm://one", disks.GetCalls()[0].uri);
}

// A host error of code 0 carries no failure.
TEST_F(DiskBrowserTest, HostErrorOfCodeZeroIsSuccess)
{
    // These errors have a line tag but code 0. A check that looked at more than the code would end
    // the browse early.
    instances.FailOn("GetInstances", Common::Error(0x1234, 0));
    disks.FailOn("GetDiskLayout", Common::Error(0x1235, 0));
    disks.FailOn("ResolveObjectNames", Common::Error(0x1236, 0));
    ASSERT_TRUE(Browse(MachineId(1)).Succeeded());
    EXPECT_EQ(layout, result);
    // Six from the first scheme (itself, two disks, three volumes) and three from the second.
    EXPECT_EQ(9U, names.size());
}

TEST_F(DiskBrowserTest, DiskBrowserImplAlone)
{
    // This browser takes the URI itself, so no instance manager is involved.
    const std::unique_ptr<DiskBrowser> direct = Qarn::Pvk::CreateDiskBrowser(&disks);
    ASSERT_TRUE(direct->Browse(u"vm://other", result, names).Succeeded());
    EXPECT_TRUE(result->Schemes.empty());
    EXPECT_TRUE(names.empty());

    // The success above replaced both outputs, so they are made stale again before the failing
    // call.
    result = stale;
    names = StaleNames();
    const Common::Error error = direct->Browse(u"vm://nowhere", result, names);
    // One link shorter than through the machine browser, which adds its own error on top.
    EXPECT_THAT(error, TestSupport::ChainIs(std::vector<std::uint32_t>({kFailed, Host::DiskManager::kUnknownMachineCode})));
    EXPECT_EQ(stale, result);
    EXPECT_EQ(StaleNames()[0].Name, names.at(0).Name);
}

// Every failure point: its own line tag, its cause (or none), the outputs
// as they were, and no host call after it.
TEST(DiskBrowserFailureTest, FailurePoints)
{
    const Common::Error hostError(0xABCDEF01ULL, 0x950007);
    // The chain lists error codes from the outermost inwards, and the two call fields give the
    // exact host traffic up to the failure.
    struct Case
    {
        const char* name;
        std::function<void(Machines&, const Common::Error&)> arrange;
        Common::WString machineId;
        std::vector<std::uint32_t> chain;
        std::size_t instanceCalls;
        std::vector<std::string> diskCalls;
    };
    const std::vector<Case> cases = {
        {"not GUID text", [](Machines&, const Common::Error&) {}, u"machine-one", {kFailed}, 0, {}},
        {"empty id", [](Machines&, const Common::Error&) {}, u"", {kFailed}, 0, {}},
        {"unknown machine", [](Machines&, const Common::Error&) {}, MachineId(7), {kFailed}, 1, {}},
        {"GetInstances fails",
            [](Machines& test, const Common::Error& error) { test.instances.FailOn("GetInstances", error); },
            MachineId(1), {kFailed, 0x950007}, 1, {}},
        {"GetDiskLayout fails",
            [](Machines& test, const Common::Error& error) { test.disks.FailOn("GetDiskLayout", error); }, MachineId(1),
            {kFailed, kFailed, 0x950007}, 1, {"GetDiskLayout"}},
        {"ResolveObjectNames fails",
            [](Machines& test, const Common::Error& error) { test.disks.FailOn("ResolveObjectNames", error); },
            MachineId(1), {kFailed, kFailed, 0x950007}, 1, {"GetDiskLayout", "ResolveObjectNames"}},
        {"success without a layout",
            [](Machines& test, const Common::Error&) { test.disks.SetLayout(u"vm://one", nullptr); }, MachineId(1),
            {kFailed, kFailed}, 1, {"GetDiskLayout"}},
    };

    std::set<std::uint64_t> tags;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so the call records start empty and no arranged failure
        // carries over.
        Machines m;
        c.arrange(m, hostError);

        const Common::Error error = m.Browse(c.machineId);
        EXPECT_THAT(error, ErrorIs(kFailed, CatalogueMessageIs(Common::Msg::ZelItemEvaluationFailed)));
        EXPECT_THAT(error, TestSupport::ChainIs(c.chain));
        if (c.chain.size() == 1)
        {
            EXPECT_THAT(error, HasNoCause());
        }
        EXPECT_EQ(m.stale, m.result);
        ASSERT_EQ(1U, m.names.size());
        EXPECT_EQ(u"stale", m.names[0].Name);
        EXPECT_EQ(c.instanceCalls, m.instances.GetCalls().size());
        EXPECT_EQ(c.diskCalls, Operations(m.disks.GetCalls()));

        tags.insert(error.GetLineTag());
        // Walks down the browsers' own errors and stops at the first other code, so the host's tag
        // is not counted. The five tags are the shared lookup site, the GetInstances failure, the
        // machine browser's wrapping of an inner failure, the GetDiskLayout site and the
        // ResolveObjectNames site.
        for (Common::Error inner = error.GetSubError(); inner.GetCode() == kFailed; inner = inner.GetSubError())
            tags.insert(inner.GetLineTag());
    }
    // Not GUID text, an empty id and an unknown machine share one site, as
    // do both failures of GetDiskLayout.
    EXPECT_EQ(5U, tags.size());
}
