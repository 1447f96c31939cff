/*
 * Checks on random input that applying a ConsolidateItem record merges the parents it adds with
 * those the item already has, in key order. A pool of keys sorted by hand serves as the reference,
 * so the expected result is worked out from pool indices by counting, without using the key
 * comparison under test.
 */
#include "updates/UpdateSamples.h"

#include "updates/UpdateRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
    using namespace UpdateSamples;

    // Ascending by hand: item type as unsigned bytes first, then LocalID as
    // unsigned units, then context, the shorter of two prefixes first.
    const std::vector<ItemKey>& Pool()
    {
        // The position in this list stands for the rank of a key, so a new entry has to go in at
        // its sorted place.
        static const std::vector<ItemKey> pool = {
            Key(u"x", "t1"),
            Key(u"x", "t1", {{kG1, "v"}}),
            Key(u"x", "t1", {{kG2, "v"}}),
            Key(u"y", "t1"),
            Key(u"\u00E9", "t1"),
            Key(u"", "t2"),
            Key(u"x", "t2"),
            Key(u"x", "t\xE9"),
        };
        return pool;
    }

    // Each pool key max(m, n) times, in pool order.
    Keys CountedMerge(const std::vector<int>& left, const std::vector<int>& right)
    {
        // With left 0, 0, 2 and right 0, 2, 2, 3, the result has key 0 twice, key 2 twice and key
        // 3 once.
        std::vector<int> leftCounts(Pool().size()), rightCounts(Pool().size());
        for (const int index : left)
            ++leftCounts[index];
        for (const int index : right)
            ++rightCounts[index];
        Keys merged;
        for (std::size_t index = 0; index < Pool().size(); ++index)
            merged.insert(merged.end(), std::max(leftCounts[index], rightCounts[index]), Pool()[index]);
        return merged;
    }

    Keys KeysOf(const std::vector<int>& indices)
    {
        Keys keys;
        for (const int index : indices)
            keys.push_back(Pool()[index]);
        return keys;
    }

    std::vector<int> RandomList(std::mt19937& random, bool sorted)
    {
        // Lengths from 0 to 7 over eight keys give empty lists as well as repeated keys.
        std::uniform_int_distribution<int> length(0, 7);
        std::uniform_int_distribution<int> index(0, static_cast<int>(Pool().size()) - 1);
        std::vector<int> list(length(random));
        for (int& entry : list)
            entry = index(random);
        if (sorted)
            std::sort(list.begin(), list.end());
        return list;
    }

    TEST(ConsolidateItemProperty, ParentsAreTheCountedUnionInKeyOrder)
    {
        // Tests the order both ways, so a wrongly placed or duplicate entry stops the test before
        // the pool is relied on.
        for (std::size_t i = 0; i + 1 < Pool().size(); ++i)
            ASSERT_TRUE(Pool()[i] < Pool()[i + 1] && !(Pool()[i + 1] < Pool()[i])) << "pool entry " << i;

        // The seed is fixed, so a failing round comes up again on the next run.
        std::mt19937 random(20261229);
        for (int round = 0; round < 600; ++round)
        {
            // Every third known list and every fifth added list is sorted, so both are in every
            // fifteenth round, starting with round 0.
            const std::vector<int> known = RandomList(random, round % 3 == 0);
            const std::vector<int> added = RandomList(random, round % 5 == 0);
            ItemPtr fresh = MakeItem(kA, u"p", KeysOf(added));
            const Qarn::Pvk::ConsolidateItem record(ItemID(1), fresh, Factory());
            const ItemPtr result = record.Apply(*MakeItem(kA, u"p", KeysOf(known)));
            ASSERT_EQ(KeysText(result->Parents()), KeysText(CountedMerge(known, added)))
                << "known " << KeysText(KeysOf(known)) << " added " << KeysText(KeysOf(added));
        }
    }
}
