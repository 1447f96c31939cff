#include "core/ComponentLocator.h"

#include "por/UnitFactory.h"
#include "standins/HostContext.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// First calls from several threads at once, each with a locator of its own
// over a host without a factory, meet one default factory.
TEST(ComponentLocatorConcurrencyTest, DefaultUnitFactoryIsMadeOnce)
{
    const int kThreads = 8;
    Host::HostContext host;
    std::vector<Por::Construction::UnitFactory*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&host, &seen, i] {
            const ComponentManagement::ComponentLocator locator(&host);
            seen[i] = &locator.GetUnitFactory();
            seen[i]->CreateNil();
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(seen[i], seen[0]);
}
