#include "support/ClusterFixtures.h"

#include "cluster/ClusterQuery.h"
#include "cluster/ClusterSchema.h"
#include "por/ArrayAccess.h"
#include "por/InMemoryUnitFactory.h"
#include "por/PatternMatching.h"
#include "por/TypedAccess.h"
#include "por/UnitSamples.h"
#include "por/UnitUtilities.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ClusterFixtures;

namespace
{
    typedef std::auto_ptr<Por::Construction::Unit> UnitPtr;

    const WString kType = ClusterManager::kFailoverClusterTypeId;

    Por::Construction::UnitFactory& Factory() { return Por::Construction::GetDefaultUnitFactory(); }

    using Samples::PropertyNames;

    const Por::View::Unit& KeyOf(const Por::View::Unit& query)
    {
        return Por::Util::GetProperty(query, "Key").GetUnit();
    }

    ClusterTable Aggregated()
    {
        ClusterTable table = Standard();
        table.aggregated = true;
        table.keyHostId = None();
        return table;
    }

    ClusterTable OtherType()
    {
        ClusterTable table = Standard();
        table.typeId = u"00000000-0000-0000-0000-000000000001";
        return table;
    }

    ClusterTable NoHost()
    {
        ClusterTable table = Standard();
        table.keyHostId = None();
        return table;
    }

    optional_type<Common::Guid> Host(const Common::Guid& guid) { return optional_type<Common::Guid>(guid); }
}

TEST(ClusterQueryTest, QuerySelectsNonAggregatedClustersOfTheListedTypes)
{
    const optional_type<Common::Guid> anyHost;
    const struct
    {
        const char* name;
        ClusterTable (*fixture)();
        optional_type<Common::Guid> host;
        std::vector<WString> types;
        bool matches;
    } cases[] = {
        {"right type", Standard, anyHost, {kType}, true},
        {"right type, no host in the key", NoHost, anyHost, {kType}, true},
        {"right type among others", Standard, anyHost, {u"X", kType}, true},
        {"right type and host", Standard, Host(kHostA), {kType}, true},
        {"another host", Standard, Host(kHostB), {kType}, false},
        {"a host the key lacks", NoHost, Host(kHostA), {kType}, false},
        {"another type", OtherType, anyHost, {kType}, false},
        {"type by case", Standard, anyHost, {u"94c56055-b971-4ec5-ad6e-86252d459df0"}, false},
        {"no types", Standard, anyHost, {}, false},
        {"aggregated", Aggregated, anyHost, {kType}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ClusterUnit stored = Build(c.fixture());
        const UnitPtr query = ClusterManager::MakeClusterQuery(c.host, c.types, Factory());
        EXPECT_EQ(c.matches, Por::MatchesPattern(*stored, *query));
    }

    // The single form is the list form of one id.
    const UnitPtr single = ClusterManager::MakeClusterQuery(anyHost, kType, Factory());
    EXPECT_TRUE(Por::MatchesPattern(*Build(Standard()), *single));
    EXPECT_FALSE(Por::MatchesPattern(*Build(OtherType()), *single));
}

TEST(ClusterQueryTest, QueryHasTheClassTraitAndTwoKeyPropertiesOrThreeWithAHost)
{
    const UnitPtr query = ClusterManager::MakeClusterQuery(optional_type<Common::Guid>(), kType, Factory());
    EXPECT_TRUE(Por::Util::GetUnitValue<Common::WString>(Por::Util::GetUniqueTrait(*query, "Is")) ==
        u"ClusterManager::Cluster");
    EXPECT_EQ((std::vector<std::string>{"Key"}), PropertyNames(*query));
    const Por::View::Unit& key = KeyOf(*query);
    EXPECT_EQ((std::vector<std::string>{"ClusterTypeID", "IsAggregated"}), PropertyNames(key));
    EXPECT_FALSE(Por::Util::GetUnitValue<bool>(Por::Util::GetProperty(key, "IsAggregated").GetUnit()));

    const Por::View::Unit& type = Por::Util::GetProperty(key, "ClusterTypeID").GetUnit();
    EXPECT_TRUE(Por::Util::GetUnitValue<Common::WString>(type).empty());
    const Por::View::Unit& ids = Por::Util::GetUniqueTrait(type, "ValueIn");
    ASSERT_EQ(1U, Por::GetArraySize(ids));
    EXPECT_TRUE(Por::Util::GetUnitValue<Common::WString>(*Por::GetArrayElement(ids, 0)) == kType);

    const UnitPtr withHost =
        ClusterManager::MakeClusterQuery(Host(kHostA), std::vector<WString>{u"T1", u"T2"}, Factory());
    const Por::View::Unit& hostKey = KeyOf(*withHost);
    EXPECT_EQ((std::vector<std::string>{"ClusterTypeID", "HostId", "IsAggregated"}), PropertyNames(hostKey));
    EXPECT_TRUE(Por::Util::GetUnitValue<Common::Guid>(Por::Util::GetProperty(hostKey, "HostId").GetUnit()) == kHostA);
    const Por::View::Unit& twoIds =
        Por::Util::GetUniqueTrait(Por::Util::GetProperty(hostKey, "ClusterTypeID").GetUnit(), "ValueIn");
    ASSERT_EQ(2U, Por::GetArraySize(twoIds));
    EXPECT_TRUE(Por::Util::GetUnitValue<Common::WString>(*Por::GetArrayElement(twoIds, 1)) == u"T2");
}

TEST(ClusterQueryTest, KeyHoldsTheGivenFieldsAndAHostOnlyWhenNotAggregated)
{
    const optional_type<WString> none;
    const optional_type<Common::Guid> noHost;
    const struct
    {
        optional_type<WString> clusterId;
        optional_type<WString> typeId;
        optional_type<Common::Guid> host;
        bool aggregated;
        std::vector<std::string> names;
    } cases[] = {
        {none, none, noHost, false, {"IsAggregated"}},
        {none, none, noHost, true, {"IsAggregated"}},
        {optional_type<WString>(u"C"), optional_type<WString>(u"T"), Host(kHostA), false,
            {"ClusterID", "ClusterTypeID", "HostId", "IsAggregated"}},
        {optional_type<WString>(u"C"), none, Host(kHostA), true, {"ClusterID", "IsAggregated"}},
    };
    for (const auto& c : cases)
    {
        const UnitPtr key = ClusterManager::MakeClusterKey(c.clusterId, c.typeId, c.host, c.aggregated, Factory());
        EXPECT_EQ(c.names, PropertyNames(*key));
        EXPECT_EQ(c.aggregated, Por::Util::GetUnitValue<bool>(Por::Util::GetProperty(*key, "IsAggregated").GetUnit()));
    }

    // An envelope for any class over a full key is what the stored objects look like.
    const UnitPtr stored = ClusterManager::MakeKeyedObject(u"ClusterManager::ClusterNodes",
        ClusterManager::MakeClusterKey(optional_type<WString>(u"C"), none, noHost, false, Factory()), Factory());
    EXPECT_TRUE(Por::Util::GetUnitValue<Common::WString>(Por::Util::GetUniqueTrait(*stored, "Is")) ==
        u"ClusterManager::ClusterNodes");
    EXPECT_TRUE(Por::Util::GetUnitValue<Common::WString>(
                    Por::Util::GetProperty(KeyOf(*stored), "ClusterID").GetUnit()) == u"C");
    const UnitPtr query = ClusterManager::MakeClusterQuery(noHost, u"T", Factory());
    EXPECT_FALSE(Por::MatchesPattern(*stored, *query));
}
