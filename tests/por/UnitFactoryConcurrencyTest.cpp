/*
 * Runs eight threads at a time against the default unit factory and against one shared composite.
 * The threads write their findings to slots of their own, and the main thread checks them after
 * joining, so the tests themselves need no lock.
 */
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
    // Holds char and not bool because vector<bool> packs its elements into shared bytes, and
    // threads writing neighbouring elements would then race.
    std::vector<char> readBack(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&seen, &readBack, i] {
            // Called inside the thread and not before the start, so that the calls of several
            // threads can overlap.
            Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
            seen[i] = &factory;
            bool ok = true;
            for (std::uint32_t n = 0; n < 200; ++n)
            {
                std::auto_ptr<Por::Construction::Unit> unit(factory.CreateValue(n));
                unit->GetTraits().Add(factory.CreateTrait("T", factory.CreateNil()));
                // Once one value reads back wrong, ok stays false for the rest of the loop.
                ok = ok && Por::Util::GetUnitValue<std::uint32_t>(*unit) == n;
            }
            readBack[i] = ok;
        });
    // Joining makes the threads' writes visible here. It is also required, since destroying a
    // thread that is still joinable ends the program.
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i)
    {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_TRUE(readBack[i]);
    }
}

namespace
{
    class PropertyCounter : public Por::ItemProcessor<const Por::View::Property>
    {
    public:
        bool Process(const Por::View::Property&) override
        {
            // The count grows over successive lookups, and returning false never asks a lookup to
            // stop.
            ++m_found;
            return false;
        }
        int m_found = 0;
    };
}

// Lookups remember where they hit; readers on several threads may share a unit.
TEST(UnitFactoryConcurrencyTest, ThreadsMayLookUpPropertiesOfOneCompositeAtOnce)
{
    Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
    std::auto_ptr<Por::Construction::Unit> unit(factory.CreateComposite());
    Por::Util::Detail::UnitValueCastVisitor<Por::Construction::CompositeValue, Por::Construction::NullVisitor> cast;
    unit->Accept(cast);
    // An assertion that ends the test, since the pointer is dereferenced below.
    ASSERT_NE(cast.GetResult(), nullptr);
    std::vector<Por::PropertyName> names;
    for (char c = 'a'; c <= 'z'; ++c)
    {
        const Common::WChar text[] = {static_cast<Common::WChar>(c), 0};
        names.push_back(Por::PropertyName(text));
        cast.GetResult()->Add(factory.CreateProperty(names.back(), factory.CreateNil()));
    }
    const Por::View::CompositeValue& composite = *cast.GetResult();
    const int kThreads = 8;
    std::vector<int> found(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // The loop variable is captured by value because it changes while the threads run. The
            // rest is captured by reference and outlives them thanks to the join.
            PropertyCounter counter;
            // Threads step through the names differently: thread 0 takes a, b, c, while thread 1
            // takes a, c, e and meets 13 names twice. Either way a round makes 26 lookups.
            for (int round = 0; round < 100; ++round)
                for (std::size_t n = 0; n < names.size(); ++n)
                    composite.Find(names[(n * (i + 1)) % names.size()], counter);
            found[i] = counter.m_found;
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(found[i], 2600);
}
