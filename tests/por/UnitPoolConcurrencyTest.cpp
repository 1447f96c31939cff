#include "por/InMemoryUnitFactory.h"
#include "por/TypedAccess.h"
#include "por/UnitPool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    typedef std::unique_ptr<Por::Construction::Unit> OwnedUnit;
    typedef std::vector<OwnedUnit> Batch;

    // A composite of `width` arrays of scalars, traits on each array.
    OwnedUnit MakeTree(Por::Construction::UnitFactory& factory, std::uint32_t seed, std::uint32_t width)
    {
        std::auto_ptr<Por::Construction::Unit> root(factory.CreateComposite());
        Por::Util::Detail::UnitValueCastVisitor<Por::Construction::CompositeValue, Por::Construction::NullVisitor>
            composite;
        root->Accept(composite);
        for (std::uint32_t column = 0; column < width; ++column)
        {
            std::auto_ptr<Por::Construction::Unit> array(factory.CreateArray());
            Por::Util::Detail::UnitValueCastVisitor<Por::Construction::ArrayValue, Por::Construction::NullVisitor>
                elements;
            array->Accept(elements);
            for (std::uint32_t n = 0; n < 4; ++n)
                elements.GetResult()->PushBack(factory.CreateValue(seed + n));
            array->GetTraits().Add(factory.CreateTrait("Seed", factory.CreateValue(seed)));
            static const Por::PropertyName names[] = {"P0", "P1", "P2", "P3", "P4"};
            composite.GetResult()->Add(factory.CreateProperty(names[column % 5], array));
        }
        return OwnedUnit(root.release());
    }

    // Batches handed from the threads that made them to those that free them.
    class Mailbox
    {
    public:
        void Post(Batch batch)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_batches.push_back(std::move(batch));
            m_posted.notify_all();
        }

        Batch Take()
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_posted.wait(lock, [this] { return !m_batches.empty(); });
            Batch batch = std::move(m_batches.back());
            m_batches.pop_back();
            return batch;
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_posted;
        std::vector<Batch> m_batches;
    };

    void UsePool() { Por::Detail::SetThreadUnitMemory(Por::Detail::UnitMemory::Pooled); }
}

// Makers keep building while freers on other threads destroy what they made
// before; every page goes back once every thread has ended, whichever order
// the frees and the thread ends come in.
TEST(UnitPoolConcurrencyTest, UnitsMadeOnOneThreadAreFreedOnAnother)
{
    const std::size_t before = Por::Detail::GetUnitPoolPages();
    const int kPairs = 8;
    const int kRounds = 20;
    std::vector<Mailbox> mailboxes(kPairs);
    std::vector<char> intact(kPairs, 0);
    std::vector<std::thread> threads;
    for (int pair = 0; pair < kPairs; ++pair)
    {
        threads.emplace_back([&mailboxes, pair] {
            UsePool();
            Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
            Batch kept;
            for (int round = 0; round < kRounds; ++round)
            {
                Batch batch;
                for (std::uint32_t n = 0; n < 50; ++n)
                    batch.push_back(MakeTree(factory, n, 1 + n % 5));
                // Some stay with their maker and die with the thread.
                kept.push_back(MakeTree(factory, static_cast<std::uint32_t>(round), 3));
                mailboxes[pair].Post(std::move(batch));
            }
            mailboxes[pair].Post(std::move(kept));
        });
        threads.emplace_back([&mailboxes, &intact, pair] {
            UsePool();
            Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
            bool ok = true;
            for (int round = 0; round <= kRounds; ++round)
            {
                Batch batch = mailboxes[pair].Take();
                // The freer's own units share no page with the maker's.
                OwnedUnit own(MakeTree(factory, 7, 2));
                ok = ok && !batch.empty();
                batch.clear();
            }
            intact[pair] = ok;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int pair = 0; pair < kPairs; ++pair)
        EXPECT_TRUE(intact[pair]) << pair;
    EXPECT_EQ(Por::Detail::GetUnitPoolPages(), before);
}

// Units that outlive the thread that made them are freed by the others, at
// once, and the last free of each page gives the page back.
TEST(UnitPoolConcurrencyTest, UnitsOutliveTheThreadThatMadeThem)
{
    const std::size_t before = Por::Detail::GetUnitPoolPages();
    const int kMakers = 8;
    std::vector<Batch> made(kMakers);
    std::vector<std::thread> makers;
    for (int maker = 0; maker < kMakers; ++maker)
        makers.emplace_back([&made, maker] {
            UsePool();
            Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
            for (std::uint32_t n = 0; n < 300; ++n)
                made[maker].push_back(MakeTree(factory, n, 2));
        });
    for (std::thread& thread : makers)
        thread.join();
    EXPECT_GT(Por::Detail::GetUnitPoolPages(), before);

    // Each freer takes every other unit of every maker, so the pages of one
    // maker are emptied by several threads at once.
    const int kFreers = 8;
    std::vector<std::thread> freers;
    for (int freer = 0; freer < kFreers; ++freer)
        freers.emplace_back([&made, freer] {
            for (Batch& batch : made)
                for (std::size_t n = freer; n < batch.size(); n += kFreers)
                    batch[n].reset();
        });
    for (std::thread& thread : freers)
        thread.join();
    EXPECT_EQ(Por::Detail::GetUnitPoolPages(), before);
}

namespace
{
    // Runs `made` on a pooled thread of its own, hands its batch to
    // `elsewhere` on the calling thread while the maker waits, alive, then
    // runs `after` on the maker.
    template <class Made, class Elsewhere, class After>
    void WhileTheMakerLives(Made made, Elsewhere elsewhere, After after)
    {
        std::promise<Batch> handed;
        std::promise<void> done;
        std::future<void> resumed = done.get_future();
        std::thread maker([&] {
            UsePool();
            handed.set_value(made());
            resumed.wait();
            after();
        });
        elsewhere(handed.get_future().get());
        done.set_value();
        maker.join();
    }

    Batch MakeBurst(std::uint32_t trees)
    {
        Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
        Batch batch;
        for (std::uint32_t n = 0; n < trees; ++n)
            batch.push_back(MakeTree(factory, n, 1 + n % 5));
        return batch;
    }
}

// A burst made on one thread and freed on another goes back as it is freed,
// while its maker lives on and makes nothing more: only the page each size
// class of the maker takes its objects from stays with it.
TEST(UnitPoolConcurrencyTest, PagesFreedByAnotherThreadGoBackWhileTheMakerLives)
{
    const std::size_t before = Por::Detail::GetUnitPoolPages();
    std::size_t filled = 0;
    std::size_t freed = 0;
    std::size_t kept = 0;
    WhileTheMakerLives(
        [&filled] {
            Batch batch = MakeBurst(2000);
            filled = Por::Detail::GetUnitPoolPages();
            return batch;
        },
        [&freed](Batch batch) {
            batch.clear();
            freed = Por::Detail::GetUnitPoolPages();
        },
        [&kept] {
            // The maker goes on making and freeing on its own.
            for (int round = 0; round < 20; ++round)
                MakeBurst(100);
            kept = Por::Detail::GetUnitPoolPages();
        });
    EXPECT_GE(filled, before + 100);
    EXPECT_LE(freed, before + Por::Detail::Pool::kClasses);
    EXPECT_LE(kept, before + Por::Detail::Pool::kClasses);
    EXPECT_EQ(Por::Detail::GetUnitPoolPages(), before);
}

// Several threads free the objects of each page of a living maker at once;
// whichever frees a page's last object gives the page back.
TEST(UnitPoolConcurrencyTest, ThePageGoesBackWithItsLastObjectWhoeverFreesIt)
{
    const std::size_t before = Por::Detail::GetUnitPoolPages();
    std::size_t freed = 0;
    WhileTheMakerLives([] { return MakeBurst(1500); },
        [&freed](Batch batch) {
            const std::size_t kFreers = 4;
            std::vector<std::thread> freers;
            for (std::size_t freer = 0; freer < kFreers; ++freer)
                freers.emplace_back([&batch, freer] {
                    for (std::size_t n = freer; n < batch.size(); n += kFreers)
                        batch[n].reset();
                });
            for (std::thread& thread : freers)
                thread.join();
            freed = Por::Detail::GetUnitPoolPages();
        },
        [] {});
    EXPECT_LE(freed, before + Por::Detail::Pool::kClasses);
    EXPECT_EQ(Por::Detail::GetUnitPoolPages(), before);
}

// Slots another thread freed in the maker's full pages are taken again by the
// maker before it takes new pages.
TEST(UnitPoolConcurrencyTest, SlotsFreedByAnotherThreadAreTakenAgain)
{
    const std::size_t before = Por::Detail::GetUnitPoolPages();
    std::size_t filled = 0;
    std::size_t refilled = 0;
    Batch rest;
    WhileTheMakerLives(
        [&filled] {
            Batch batch = MakeBurst(2000);
            filled = Por::Detail::GetUnitPoolPages();
            return batch;
        },
        [&rest](Batch batch) {
            // Every other tree: no page empties, each gets room.
            for (std::size_t n = 0; n < batch.size(); ++n)
                if (n % 2 == 0)
                    rest.push_back(std::move(batch[n]));
        },
        [&filled, &refilled, &rest] {
            Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
            for (std::uint32_t n = 1; n < 2000; n += 2)
                rest.push_back(MakeTree(factory, n, 1 + n % 5));
            refilled = Por::Detail::GetUnitPoolPages();
            rest.clear();
        });
    EXPECT_GE(filled, before + 100);
    EXPECT_LE(refilled, filled + Por::Detail::Pool::kClasses);
    EXPECT_EQ(Por::Detail::GetUnitPoolPages(), before);
}
