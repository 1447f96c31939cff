/*
 * Pins down how the cache hands over, replaces and updates stored units, seen from one thread.
 * Each test fills its own cache and uses Take as the probe; because Take removes what it returns,
 * a second look at the same ID finds nothing. Pointer comparisons tell a unit kept as it was from
 * an equal copy, while UnitsEqual compares content alone.
 */
#include "items/ObjectUnitCache.h"

#include "items/ObjectCacheSamples.h"
#include "por/ops/UnitEquality.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

using namespace CacheSamples;
using Qarn::Zel::ObjectUnitCache;

namespace
{
    TEST(ObjectUnitCacheTest, TakeRemovesTheEntry)
    {
        ObjectUnitCache cache;
        // An ID that was never stored gives a null pointer, not an error.
        EXPECT_FALSE(cache.Take(IdOf(1)));
        const SharedUnit unit = SharedObject(1, 10);
        cache.Store(unit);
        EXPECT_EQ(cache.Take(IdOf(1)).get(), unit.get());
        EXPECT_FALSE(cache.Take(IdOf(1)));
    }

    TEST(ObjectUnitCacheTest, StoringTheSameObjectIDKeepsTheLastUnit)
    {
        ObjectUnitCache cache;
        const SharedUnit first = SharedObject(1, 10);
        const SharedUnit second = SharedObject(1, 20);
        const SharedUnit other = SharedObject(2, 30);
        cache.Store(first);
        cache.Store(other);
        cache.Store(second);
        // ID 1 was stored with 10 and again with 20, with ID 2 in between; the second store
        // replaces the first and leaves ID 2 alone.
        EXPECT_EQ(cache.Take(IdOf(1)).get(), second.get());
        EXPECT_EQ(cache.Take(IdOf(2)).get(), other.get());
    }

    TEST(ObjectUnitCacheTest, UpdatesApplyInTurnAndTheCacheKeepsItsOwnCopy)
    {
        ObjectUnitCache cache;
        cache.Store(SharedObject(1, 10));
        const std::auto_ptr<Por::Construction::Unit> first = cache.ApplyUpdate(IdOf(1), *DiffOf(1, 10, 20), Factory());
        ASSERT_TRUE(first.get());
        EXPECT_TRUE(Por::Util::UnitsEqual(*first, *Object(1, 20)));
        const std::auto_ptr<Por::Construction::Unit> second = cache.ApplyUpdate(IdOf(1), *DiffOf(1, 20, 35), Factory());
        ASSERT_TRUE(second.get());
        EXPECT_TRUE(Por::Util::UnitsEqual(*second, *Object(1, 35)));
        // A later update must not reach into a result already handed out, so this one still reads
        // 20 after the cache has moved on to 35.
        EXPECT_TRUE(Por::Util::UnitsEqual(*first, *Object(1, 20)));

        const SharedUnit cached = cache.Take(IdOf(1));
        ASSERT_TRUE(cached);
        EXPECT_NE(cached.get(), second.get());
        EXPECT_TRUE(Por::Util::UnitsEqual(*cached, *Object(1, 35)));
    }

    TEST(ObjectUnitCacheTest, UpdatingAnAbsentIDCreatesNothing)
    {
        ObjectUnitCache cache;
        cache.Store(SharedObject(2, 1));
        EXPECT_FALSE(cache.ApplyUpdate(IdOf(1), *DiffOf(1, 10, 20), Factory()).get());
        EXPECT_FALSE(cache.Take(IdOf(1)));
        EXPECT_TRUE(cache.Take(IdOf(2)));
    }

    TEST(ObjectUnitCacheTest, FailuresLeaveTheCacheAsItWas)
    {
        ObjectUnitCache cache;
        // No key: the ObjectID cannot be computed.
        EXPECT_NE(TestSupport::CodeOf([&] { cache.Store(SharedUnit(Comp(Prop("v", Val(1U))).release())); }), 0U);
        EXPECT_EQ(TestSupport::CodeOf([&] { cache.Store(SharedUnit()); }), 0xFA000BU);

        const SharedUnit unit = SharedObject(1, 10);
        cache.Store(unit);
        // The first composite is the merge's result, the second its copy.
        for (int failAt : {1, 2})
        {
            CompositeCountingFactory factory(failAt);
            EXPECT_THROW(cache.ApplyUpdate(IdOf(1), *DiffOf(1, 10, 20), factory), std::bad_alloc);
            EXPECT_EQ(factory.composites, failAt);
        }
        // Both failed updates must leave the very unit that was stored, not an equal one built
        // again.
        EXPECT_EQ(cache.Take(IdOf(1)).get(), unit.get());
    }
}
