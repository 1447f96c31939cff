#include "standins/InstanceManagers.h"
#include "cluster/InstanceAccessor.h"
#include "cluster/InstanceFixtures.h"
#include "core/ComponentLocator.h"
#include "support/ErrorCode.h"
#include "support/VirtualSlot.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

using namespace InstanceFixtures;
using InstanceManagement::Instance;
using InstanceManagement::InstanceAccessor;
using InstanceManagement::InstanceList;
using InstanceManagement::InstanceQuery;
using TestSupport::VirtualSlot;

namespace
{
    // Instances go in out of GUID order, which the managers keep.
    Host::InstanceInventory MakeInventory()
    {
        const std::vector<Instance> instances = SampleInstances();
        Host::InstanceInventory inventory;
        for (std::uint32_t number : {5, 3, 1, 6, 2, 4})
            inventory.Add(instances[number - 1]);
        return inventory;
    }

    std::string Render(const Host::InstanceManagerCall& call)
    {
        std::ostringstream text;
        text << call.operation;
        if (call.operation == "SelectInstanceIds" || call.operation == "FindInstanceIds")
        {
            text << " " << call.type << " [";
            const char* separator = "";
            for (const auto& condition : call.conditions)
            {
                text << separator << std::string(condition.Name.begin(), condition.Name.end()) << "=";
                if (condition.Value.is_null)
                    text << "-";
                else
                    text << std::string(condition.Value.value.begin(), condition.Value.value.end());
                separator = " ";
            }
            text << "]";
        }
        for (const auto& id : call.ids)
            text << " " << id.Data1;
        return text.str();
    }

    std::vector<std::string> Calls(const Host::InstanceManagerLog& log)
    {
        std::vector<std::string> calls;
        for (const auto& call : log.GetCalls())
            calls.push_back(Render(call));
        return calls;
    }

    // An instance the result starts with, which a success discards.
    InstanceList Stale() { return {MakeInstance(77, 1, {})}; }

    class InstanceAccessorTest : public ::testing::Test
    {
    protected:
        Host::InstanceInventory inventory = MakeInventory();
        Host::InstanceManager managed{inventory};
        Host::CentralizedInstanceManager centralized{inventory};
        std::unique_ptr<InstanceAccessor> managedAccessor = InstanceManagement::CreateManagedInstanceAccessor(&managed);
        std::unique_ptr<InstanceAccessor> centralizedAccessor =
            InstanceManagement::CreateCentralizedInstanceAccessor(&centralized);
    };

    struct AccessorCase
    {
        std::string name;
        InstanceQuery query;
        std::vector<std::string> managedCalls;
        std::vector<std::uint32_t> managedResult;
        std::vector<std::string> centralizedCalls;
        std::vector<std::uint32_t> centralizedResult;
    };

    const std::uint32_t kFailureCode = 0x840007;
}

TEST(InstanceAccessorInterfacesTest, CastNames)
{
    EXPECT_STREQ("PN18InstanceManagement15InstanceManagerE", typeid(InstanceManagement::InstanceManager*).name());
    EXPECT_STREQ("PN18InstanceManagement26CentralizedInstanceManagerE",
        typeid(InstanceManagement::CentralizedInstanceManager*).name());

    Host::InstanceInventory inventory;
    Host::HostContext host;
    auto& managed = host.Add(129, std::make_unique<Host::InstanceManager>(inventory));
    auto& centralized = host.Add(177, std::make_unique<Host::CentralizedInstanceManager>(inventory));
    const ComponentManagement::ComponentLocator locator(&host);
    EXPECT_EQ(static_cast<InstanceManagement::InstanceManager*>(&managed),
        &ComponentManagement::GetComponentInterface<InstanceManagement::InstanceManager>(
            locator, ComponentManagement::kInstanceManagerComponentId));
    EXPECT_EQ(static_cast<InstanceManagement::CentralizedInstanceManager*>(&centralized),
        &ComponentManagement::GetComponentInterface<InstanceManagement::CentralizedInstanceManager>(
            locator, ComponentManagement::kCentralizedInstanceManagerComponentId));
    EXPECT_EQ(nullptr, managed.Cast("PN18InstanceManagement26CentralizedInstanceManagerE"));
    EXPECT_EQ(0x17E0019U, TestSupport::CodeOf([&] {
        ComponentManagement::GetComponentInterface<InstanceManagement::InstanceManager>(locator, 177);
    }));
}

// The host's tables count the destructor as their first entry; the
// Itanium ABI gives it two slots.
TEST(InstanceAccessorInterfacesTest, TablePositions)
{
    EXPECT_EQ(2U, VirtualSlot(&InstanceManagement::InstanceManager::Reserved2));
    EXPECT_EQ(3U, VirtualSlot(&InstanceManagement::InstanceManager::GetAllInstanceIds));
    EXPECT_EQ(4U, VirtualSlot(&InstanceManagement::InstanceManager::GetInstances));
    EXPECT_EQ(2U, VirtualSlot(&InstanceManagement::CentralizedInstanceManager::SelectInstanceIds));
    EXPECT_EQ(3U, VirtualSlot(&InstanceManagement::CentralizedInstanceManager::GetInstances));
    EXPECT_EQ(4U, VirtualSlot(&InstanceManagement::CentralizedInstanceManager::FindInstanceIds));
    EXPECT_EQ(2U, VirtualSlot(&InstanceAccessor::Query));
}

TEST_F(InstanceAccessorTest, Factories)
{
    EXPECT_NE(nullptr, dynamic_cast<InstanceManagement::ManagedInstanceAccessor*>(managedAccessor.get()));
    EXPECT_NE(nullptr, dynamic_cast<InstanceManagement::CentralizedInstanceAccessor*>(centralizedAccessor.get()));
}

TEST_F(InstanceAccessorTest, QueryTable)
{
    const std::string getAll = "GetInstances 5 3 1 6 2 4";
    const std::vector<AccessorCase> cases = {
        {"nothing set", Query().query, {"GetAllInstanceIds", getAll}, {5, 3, 1, 6, 2, 4},
            {"SelectInstanceIds 0 []", getAll}, {5, 3, 1, 6, 2, 4}},
        {"empty ID list", Query().Type(1).Conditions({Condition(u"Type", u"xen")}).IDs({}).query, {}, {}, {}, {}},
        // The centralized manager reads type 0 as every type.
        {"type 0", Query().Type(0).query, {"GetAllInstanceIds", getAll}, {4}, {"SelectInstanceIds 0 []", getAll},
            {5, 3, 1, 6, 2, 4}},
        {"type", Query().Type(1).query, {"GetAllInstanceIds", getAll}, {5, 1, 2},
            {"SelectInstanceIds 1 []", "GetInstances 5 1 2"}, {5, 1, 2}},
        {"conditions go to the host as given",
            Query()
                .Conditions({Condition(u"Type", u"vmwesx"), NullCondition(u"Os"), Condition(u"Type", u"mshyperv")})
                .query,
            {"GetAllInstanceIds", getAll}, {5, 1, 2},
            {"FindInstanceIds 0 [Type=vmwesx Os=- Type=mshyperv]", "GetInstances 5 1 2"}, {5, 1, 2}},
        {"empty conditions", Query().Type(2).Conditions({}).query, {"GetAllInstanceIds", getAll}, {3, 6},
            {"FindInstanceIds 2 []", "GetInstances 3 6"}, {3, 6}},
        {"unknown IDs", Query().IDs(Ids({9, 3, 1})).query, {"GetInstances 9 3 1"}, {3, 1},
            {"SelectInstanceIds 0 []", "GetInstances 1 3"}, {3, 1}},
        {"nothing in the intersection", Query().IDs(Ids({9})).query, {"GetInstances 9"}, {}, {"SelectInstanceIds 0 []"},
            {}},
        {"IDs outside the type", Query().Type(2).IDs(Ids({1, 5})).query, {"GetInstances 1 5"}, {},
            {"SelectInstanceIds 2 []"}, {}},
        {"duplicated IDs", Query().IDs(Ids({3, 3, 1})).query, {"GetInstances 3 3 1"}, {3, 1},
            {"SelectInstanceIds 0 []", "GetInstances 1 3"}, {3, 1}},
        {"IDs and type", Query().Type(2).IDs(Ids({6, 3, 1})).query, {"GetInstances 6 3 1"}, {3, 6},
            {"SelectInstanceIds 2 []", "GetInstances 3 6"}, {3, 6}},
        {"predicate", Query().Predicate(NotNumber(5)).query, {"GetAllInstanceIds", getAll}, {3, 1, 6, 2, 4},
            {"SelectInstanceIds 0 []", getAll}, {3, 1, 6, 2, 4}},
    };
    for (const AccessorCase& c : cases)
    {
        managed.ClearCalls();
        centralized.ClearCalls();
        InstanceList managedResult = Stale();
        InstanceList centralizedResult = Stale();
        EXPECT_EQ(0U, managedAccessor->Query(c.query, managedResult).GetCode()) << c.name;
        EXPECT_EQ(0U, centralizedAccessor->Query(c.query, centralizedResult).GetCode()) << c.name;
        EXPECT_EQ(c.managedCalls, Calls(managed)) << c.name;
        EXPECT_EQ(c.managedResult, Numbers(managedResult)) << c.name;
        EXPECT_EQ(c.centralizedCalls, Calls(centralized)) << c.name;
        EXPECT_EQ(c.centralizedResult, Numbers(centralizedResult)) << c.name;
    }
}

TEST_F(InstanceAccessorTest, FailuresLeaveTheResultAndStopTheCalls)
{
    struct FailureCase
    {
        bool centralizedAccessor;
        std::string failing;
        InstanceQuery query;
        std::vector<std::string> calls;
    };
    const std::vector<FailureCase> cases = {
        {false, "GetAllInstanceIds", Query().query, {"GetAllInstanceIds"}},
        {false, "GetInstances", Query().query, {"GetAllInstanceIds", "GetInstances 5 3 1 6 2 4"}},
        {false, "GetInstances", Query().IDs(Ids({2})).query, {"GetInstances 2"}},
        {true, "SelectInstanceIds", Query().IDs(Ids({1})).query, {"SelectInstanceIds 0 []"}},
        {true, "FindInstanceIds", Query().Conditions({}).query, {"FindInstanceIds 0 []"}},
        {true, "GetInstances", Query().Type(1).query, {"SelectInstanceIds 1 []", "GetInstances 5 1 2"}},
    };
    for (const FailureCase& c : cases)
    {
        Host::InstanceInventory inventory = MakeInventory();
        Host::InstanceManager managedManager(inventory);
        Host::CentralizedInstanceManager centralizedManager(inventory);
        Host::InstanceManagerLog& log =
            c.centralizedAccessor ? static_cast<Host::InstanceManagerLog&>(centralizedManager) : managedManager;
        const Common::Error failure(0x12345, kFailureCode);
        log.FailOn(c.failing, failure);
        std::unique_ptr<InstanceAccessor> accessor = c.centralizedAccessor
            ? InstanceManagement::CreateCentralizedInstanceAccessor(&centralizedManager)
            : InstanceManagement::CreateManagedInstanceAccessor(&managedManager);

        InstanceList result = Stale();
        const Common::Error error = accessor->Query(c.query, result);
        EXPECT_EQ(failure.GetRecord(), error.GetRecord()) << c.failing;
        EXPECT_EQ((std::vector<std::uint32_t>{77}), Numbers(result)) << c.failing;
        EXPECT_EQ(c.calls, Calls(log)) << c.failing;
    }
}

// Only a code other than 0 is a failure.
TEST_F(InstanceAccessorTest, ErrorOfCodeZeroIsSuccess)
{
    managed.FailOn("GetAllInstanceIds", Common::Error(0x12345, 0));
    managed.FailOn("GetInstances", Common::Error(0x12346, 0));
    centralized.FailOn("SelectInstanceIds", Common::Error(0x12347, 0));
    centralized.FailOn("GetInstances", Common::Error(0x12348, 0));
    InstanceList managedResult = Stale();
    InstanceList centralizedResult = Stale();
    EXPECT_EQ(0U, managedAccessor->Query(Query().Type(1).query, managedResult).GetCode());
    EXPECT_EQ(0U, centralizedAccessor->Query(Query().Type(1).query, centralizedResult).GetCode());
    EXPECT_EQ((std::vector<std::uint32_t>{5, 1, 2}), Numbers(managedResult));
    EXPECT_EQ((std::vector<std::uint32_t>{5, 1, 2}), Numbers(centralizedResult));
}

TEST_F(InstanceAccessorTest, PredicateExceptionLeavesTheResult)
{
    const InstanceQuery query =
        Query().Predicate([](const Instance&) -> bool { throw Common::Error(0x12349, kFailureCode); }).query;
    for (InstanceAccessor* accessor : {managedAccessor.get(), centralizedAccessor.get()})
    {
        InstanceList result = Stale();
        EXPECT_EQ(kFailureCode, TestSupport::CodeOf([&] { accessor->Query(query, result); }));
        EXPECT_EQ((std::vector<std::uint32_t>{77}), Numbers(result));
    }
}
