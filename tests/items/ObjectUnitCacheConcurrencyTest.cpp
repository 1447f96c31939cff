#include "items/ObjectUnitCache.h"

#include "items/ObjectCacheSamples.h"
#include "por/TypedAccess.h"
#include "por/UnitUtilities.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace CacheSamples;

// Eight threads store, update and take objects whose IDs overlap; every
// object's value only grows by its updates, so each thread can check what
// it reads, and the cache ends with exactly the objects left stored.
TEST(ObjectUnitCacheConcurrencyTest, EightThreadsOnOverlappingIDs)
{
    const std::uint32_t kThreads = 8;
    const std::uint32_t kIds = 4;
    const std::int32_t kRounds = 200;
    Qarn::Zel::ObjectUnitCache cache;
    std::vector<Common::Guid> ids;
    for (std::uint32_t id = 0; id < kIds; ++id)
        ids.push_back(IdOf(id));
    std::vector<char> consistent(kThreads, 1);
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (std::int32_t round = 0; round < kRounds; ++round)
            {
                const std::uint32_t id = (t + static_cast<std::uint32_t>(round)) % kIds;
                cache.Store(SharedObject(id, 0));
                const UnitPtr diff = DiffOf(id, 0, 1);
                const std::auto_ptr<Por::Construction::Unit> merged = cache.ApplyUpdate(ids[id], *diff, Factory());
                // Another thread may have taken it or stored it anew in between.
                if (merged.get() &&
                    Por::Util::GetUnitValue<std::int32_t>(Por::Util::GetProperty(*merged, "v").GetUnit()) != 1)
                    consistent[t] = 0;
                if (round % 3 == 0)
                {
                    const SharedUnit taken = cache.Take(ids[(id + 1) % kIds]);
                    if (taken &&
                        Por::Util::GetUnitValue<std::int32_t>(Por::Util::GetProperty(*taken, "v").GetUnit()) > 1)
                        consistent[t] = 0;
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (std::uint32_t t = 0; t < kThreads; ++t)
        EXPECT_TRUE(consistent[t]) << t;
    for (std::uint32_t id = 0; id < kIds; ++id)
        cache.Take(ids[id]);
    for (std::uint32_t id = 0; id < kIds; ++id)
        EXPECT_FALSE(cache.Take(ids[id]));
}
