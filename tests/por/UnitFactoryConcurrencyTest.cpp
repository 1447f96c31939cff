#include "por/InMemoryUnitFactory.h"
#include "por/TypedAccess.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// First use of the default factory from several threads at once yields one
// factory, and building through it needs no lock.
TEST(UnitFactoryConcurrencyTest, DefaultFactoryIsMadeOnceAndSharedByThreads)
{
    const int kThreads = 8;
    std::vector<Por::Construction::UnitFactory*> seen(kThreads, nullptr);
    std::vector<char> readBack(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&seen, &readBack, i] {
            Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
            seen[i] = &factory;
            bool ok = true;
            for (std::uint32_t n = 0; n < 200; ++n)
            {
                std::auto_ptr<Por::Construction::Unit> unit(factory.CreateValue(n));
                unit->GetTraits().Add(factory.CreateTrait("T", factory.CreateNil()));
                ok = ok && Por::Util::GetUnitValue<std::uint32_t>(*unit) == n;
            }
            readBack[i] = ok;
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i)
    {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_TRUE(readBack[i]);
    }
}
