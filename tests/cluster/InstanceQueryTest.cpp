/*
 * Runs instance queries against a fixed set of sample instances and checks which of them pass. A
 * query is built step by step, turned into an InstanceFilter, and the filter is asked about one
 * instance at a time. The table test covers each criterion and their combinations; the later tests
 * cover the order of evaluation, exceptions, ownership of the query's data, and the compiled
 * predicates and HasParameter underneath the conditions.
 */
#include "cluster/InstanceQuery.h"
#include "cluster/InstanceFixtures.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace InstanceFixtures;
using InstanceManagement::HasParameter;
using InstanceManagement::Instance;
using InstanceManagement::InstanceFilter;
using InstanceManagement::InstanceQuery;
using InstanceManagement::ParameterConditionList;

namespace
{
    // Returns the numbers of the matching samples in sample order, not in the order of the query's
    // ID list. That is why the ID list {5, 1} is expected to give {1, 5}, and why a duplicated ID
    // cannot give a duplicated result.
    std::vector<std::uint32_t> Matching(const InstanceQuery& query)
    {
        const InstanceFilter filter(query);
        std::vector<std::uint32_t> matched;
        for (const Instance& instance : SampleInstances())
        {
            if (filter.Matches(instance))
                matched.push_back(instance.ID.Data1);
        }
        return matched;
    }

    // One row of the table: a label for failure messages, the query, and the expected numbers in
    // ascending order, as the samples come.
    struct FilterCase
    {
        std::string name;
        InstanceQuery query;
        std::vector<std::uint32_t> matched;
    };
}

TEST(InstanceQueryTest, FilterTable)
{
    const std::vector<std::uint32_t> all = {1, 2, 3, 4, 5, 6};
    // An unset criterion lets everything through, but a set one counts even when it looks empty:
    // type 0 selects instance 4, and an empty ID list selects nothing. An empty condition list, or
    // one with null values alone, restricts nothing. Values under one name are alternatives, while
    // different names must all hold: Type VMWESX or vmwesx together with Os linux gives {4, 5},
    // wherever the Os condition stands in the list.
    const std::vector<FilterCase> cases = {
        {"nothing set", Query().query, all},
        {"type 0 is a criterion", Query().Type(0).query, {4}},
        {"type", Query().Type(1).query, {1, 2, 5}},
        {"no conditions", Query().Conditions({}).query, all},
        {"only null values", Query().Conditions({NullCondition(u"Type"), NullCondition(u"Os")}).query, all},
        {"OR within a name", Query().Conditions({Condition(u"Type", u"vmwesx"), Condition(u"Type", u"mshyperv")}).query,
            {1, 2, 5}},
        {"AND across names", Query().Conditions({Condition(u"Type", u"vmwesx"), Condition(u"Os", u"linux")}).query,
            {5}},
        {"order of names", Query().Conditions({Condition(u"Os", u"linux"), Condition(u"Type", u"vmwesx")}).query, {5}},
        {"names interleaved",
            Query()
                .Conditions({Condition(u"Type", u"VMWESX"), Condition(u"Os", u"linux"), Condition(u"Type", u"vmwesx")})
                .query,
            {4, 5}},
        {"first of two values", Query().Conditions({Condition(u"Type", u"xen")}).query, {3}},
        {"second of two values", Query().Conditions({Condition(u"Type", u"kvm")}).query, {3}},
        {"case counts", Query().Conditions({Condition(u"Type", u"VMWESX")}).query, {4}},
        {"a prefix of a value", Query().Conditions({Condition(u"Type", u"vmwes")}).query, {}},
        {"a prefix of a name", Query().Conditions({Condition(u"Typ", u"vmwesx")}).query, {}},
        {"a null value beside others",
            Query().Conditions({NullCondition(u"Type"), Condition(u"Type", u"xen"), NullCondition(u"Os")}).query, {3}},
        {"an unknown name", Query().Conditions({Condition(u"Cpu", u"x86")}).query, {}},
        {"empty ID list", Query().IDs({}).query, {}},
        {"empty ID list beats the rest", Query().Type(1).Conditions({}).IDs({}).query, {}},
        {"IDs", Query().IDs(Ids({5, 1})).query, {1, 5}},
        {"duplicated IDs", Query().IDs(Ids({5, 5, 1, 1})).query, {1, 5}},
        {"unknown ID", Query().IDs(Ids({9})).query, {}},
        {"IDs and type", Query().Type(1).IDs(Ids({1, 3})).query, {1}},
        {"predicate", Query().Type(1).Predicate(NotNumber(2)).query, {1, 5}},
        {"all four",
            Query()
                .Type(1)
                .Conditions({Condition(u"Type", u"vmwesx")})
                .IDs(Ids({1, 2, 5}))
                .Predicate(NotNumber(1))
                .query,
            {5}},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    for (const FilterCase& c : cases)
        EXPECT_EQ(c.matched, Matching(c.query)) << c.name;
}

// The criteria are tried in order and the first failure ends the test, so
// the caller's predicate sees only instances that passed all the others.
TEST(InstanceQueryTest, PredicateCalledLastAndOnlyWhenNeeded)
{
    // Shared ownership lets any copy of the predicate held by the query or the filter record into
    // this same vector.
    auto seen = std::make_shared<std::vector<std::uint32_t>>();
    const InstanceManagement::InstancePredicate predicate = [seen](const Instance& instance) {
        seen->push_back(instance.ID.Data1);
        return true;
    };
    // Instances 1, 2 and 5 have type 1 and are in the ID list, but 2 lacks the value vmwesx. The
    // predicate must therefore never be called for 2.
    EXPECT_EQ((std::vector<std::uint32_t>{1, 5}),
        Matching(Query()
                     .Type(1)
                     .Conditions({Condition(u"Type", u"vmwesx")})
                     .IDs(Ids({5, 1, 2}))
                     .Predicate(predicate)
                     .query));
    EXPECT_EQ((std::vector<std::uint32_t>{1, 5}), *seen);
}

TEST(InstanceQueryTest, PredicateExceptionPassesThrough)
{
    // The filter is built outside CodeOf, so the exception has to come from Matches and not from
    // the construction.
    const InstanceFilter filter(
        Query().Predicate([](const Instance&) -> bool { throw Common::Error(0x1, 0x840007); }).query);
    EXPECT_EQ(0x840007U, TestSupport::CodeOf([&] { filter.Matches(SampleInstances()[0]); }));
}

// The filter and its compiled predicates own their strings and lists.
TEST(InstanceQueryTest, FilterOutlivesItsQuery)
{
    // The query lives on the heap so that it can be destroyed while the filter is still in use.
    std::unique_ptr<InstanceQuery> query(new InstanceQuery(
        Query()
            .Conditions({Condition(u"Type", u"xen"), Condition(u"Os", u"linux"), Condition(u"Type", u"vmwesx")})
            .IDs(Ids({5}))
            .query));
    const InstanceFilter filter(*query);
    query.reset();
    // Copied after the query is gone, so the copy too must rest on the filter's own data.
    const InstanceFilter copy(filter);
    // Index 4 is instance 5, which meets both the ID list and the conditions. Index 3 is instance
    // 4, whose number is not in the list.
    EXPECT_TRUE(copy.Matches(SampleInstances()[4]));
    EXPECT_FALSE(copy.Matches(SampleInstances()[3]));
}

TEST(InstanceQueryTest, CompiledPredicates)
{
    // With nothing to test the result is an empty predicate, which converts to false, and not one
    // that accepts everything.
    EXPECT_FALSE(InstanceManagement::CompileParameterConditions({}));
    EXPECT_FALSE(InstanceManagement::CompileParameterConditions({NullCondition(u"Type"), NullCondition(u"Os")}));
    EXPECT_FALSE(InstanceManagement::MakeParameterPredicate(NullCondition(u"Type")));

    InstanceManagement::InstancePredicate single;
    {
        // The condition dies at the end of this block, before the predicate is first called, so
        // the predicate must keep its own name and value.
        const InstanceManagement::ParameterCondition condition = Condition(u"Type", u"kvm");
        single = InstanceManagement::MakeParameterPredicate(condition);
    }
    ASSERT_TRUE(single);
    const std::vector<Instance> instances = SampleInstances();
    // Index 2 is instance 3, where kvm is the second of two values under Type, so the search may
    // not stop at the first value.
    EXPECT_TRUE(single(instances[2]));
    EXPECT_FALSE(single(instances[0]));
}

TEST(InstanceQueryTest, HasParameterIsExact)
{
    // Type appears twice, the lower-case name is a separate one, and the empty name with the empty
    // value is an ordinary entry.
    const Instance instance = MakeInstance(1, 1, {{u"Type", u"xen"}, {u"Type", u"kvm"}, {u"type", u"esx"}, {u"", u""}});
    EXPECT_TRUE(HasParameter(instance, u"Type", u"xen"));
    EXPECT_TRUE(HasParameter(instance, u"Type", u"kvm"));
    EXPECT_TRUE(HasParameter(instance, u"", u""));
    // The value esx exists, but under the lower-case name; name and value must match in the same
    // entry.
    EXPECT_FALSE(HasParameter(instance, u"Type", u"esx"));
    EXPECT_FALSE(HasParameter(instance, u"Type", u"kvm "));
    EXPECT_FALSE(HasParameter(instance, u"Type", u"KVM"));
    EXPECT_FALSE(HasParameter(instance, u"TYPE", u"xen"));
    EXPECT_FALSE(HasParameter(instance, u"Type", u""));
    // Code units compare as unsigned numbers, beyond the 8-bit range too.
    const Instance wide = MakeInstance(2, 1, {{u"\u0422\u0438\u043f", u"\uffff"}});
    EXPECT_TRUE(HasParameter(wide, u"\u0422\u0438\u043f", u"\uffff"));
    // 0x00ff is the low byte of 0xffff, so a comparison cut down to 8 bits would wrongly match
    // here.
    EXPECT_FALSE(HasParameter(wide, u"\u0422\u0438\u043f", u"\u00ff"));
}
