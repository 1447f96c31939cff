#include "por/InMemoryUnitFactory.h"
#include "por/InMemoryUnits.h"
#include "por/TypedAccess.h"
#include "por/UnitPool.h"
#include "support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace
{
    typedef std::unique_ptr<Por::Construction::Unit> OwnedUnit;

    // Runs the body on a thread of its own, whose pool starts empty, with
    // pooled units whatever the build's default.
    template <class Body>
    void OnFreshPooledThread(Body body)
    {
        std::thread thread([&body] {
            Por::Detail::SetThreadUnitMemory(Por::Detail::UnitMemory::Pooled);
            body();
        });
        thread.join();
    }

    std::uintptr_t AddressOf(const Por::Construction::Unit& unit) { return reinterpret_cast<std::uintptr_t>(&unit); }
}

// A fresh thread hands its units out one after another from one page, so a
// tree built in one go lies together, in the order it was made.
TEST(UnitPoolTest, UnitsMadeOneAfterAnotherLieInOrder)
{
    OnFreshPooledThread([] {
        Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
        std::vector<OwnedUnit> units;
        for (std::uint32_t n = 0; n < 64; ++n)
            units.emplace_back(factory.CreateValue(n).release());
        const std::uintptr_t stride = AddressOf(*units[1]) - AddressOf(*units[0]);
        EXPECT_GE(stride, sizeof(Por::Object<Por::ScalarValueHolder<std::uint32_t>>));
        EXPECT_LE(stride, sizeof(Por::Object<Por::ScalarValueHolder<std::uint32_t>>) + 16);
        for (std::size_t n = 1; n < units.size(); ++n)
            EXPECT_EQ(AddressOf(*units[n]) - AddressOf(*units[n - 1]), stride) << n;

        // Freed in any order, the slots are taken again before a new page.
        const std::size_t pages = Por::Detail::GetUnitPoolPages();
        for (std::size_t n = 0; n < units.size(); n += 2)
            units[n].reset();
        for (std::size_t n = 0; n < units.size(); n += 2)
            units[n].reset(factory.CreateValue(static_cast<std::uint32_t>(n)).release());
        EXPECT_EQ(Por::Detail::GetUnitPoolPages(), pages);
        for (std::uint32_t n = 0; n < units.size(); ++n)
            EXPECT_EQ(Por::Util::GetUnitValue<std::uint32_t>(*units[n]), n);
    });
}

// Pages go back as they empty, and all of them when the thread ends.
TEST(UnitPoolTest, PagesGoBackWhenTheyEmpty)
{
    const std::size_t before = Por::Detail::GetUnitPoolPages();
    OnFreshPooledThread([before] {
        Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
        std::vector<OwnedUnit> units;
        for (std::uint32_t n = 0; n < 5000; ++n)
            units.emplace_back(factory.CreateValue(n).release());
        const std::size_t filled = Por::Detail::GetUnitPoolPages();
        EXPECT_GE(filled, before + 5);
        units.clear();
        // The page objects came from last stays for the next ones.
        EXPECT_EQ(Por::Detail::GetUnitPoolPages(), before + 1);
        for (std::uint32_t n = 0; n < 100; ++n)
            units.emplace_back(factory.CreateValue(n).release());
        EXPECT_EQ(Por::Detail::GetUnitPoolPages(), before + 1);
    });
    EXPECT_EQ(Por::Detail::GetUnitPoolPages(), before);
}

// Objects of every pooled class: units of each kind, properties and traits,
// in one tree, freed with it.
TEST(UnitPoolTest, TreesOfEveryKindComeAndGo)
{
    const std::size_t before = Por::Detail::GetUnitPoolPages();
    OnFreshPooledThread([] {
        Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
        for (int round = 0; round < 50; ++round)
        {
            std::auto_ptr<Por::Construction::Unit> root(factory.CreateComposite());
            Por::Util::Detail::UnitValueCastVisitor<Por::Construction::CompositeValue, Por::Construction::NullVisitor>
                composite;
            root->Accept(composite);
            ASSERT_NE(composite.GetResult(), nullptr);
            std::auto_ptr<Por::Construction::Unit> array(factory.CreateArray());
            Por::Util::Detail::UnitValueCastVisitor<Por::Construction::ArrayValue, Por::Construction::NullVisitor>
                elements;
            array->Accept(elements);
            ASSERT_NE(elements.GetResult(), nullptr);
            elements.GetResult()->PushBack(factory.CreateNil());
            elements.GetResult()->PushBack(factory.CreateValue(std::u16string(u"Узел")));
            elements.GetResult()->PushBack(factory.CreateValue(3.5));
            elements.GetResult()->PushBack(factory.CreateValue(std::vector<unsigned char>(40, 7)));
            composite.GetResult()->Add(factory.CreateProperty("Elements", array));
            composite.GetResult()->Add(factory.CreateProperty("Count", factory.CreateValue(4ULL)));
            root->GetTraits().Add(factory.CreateTrait("Kind", factory.CreateValue(true)));
            root->GetTraits().Add(std::auto_ptr<Por::View::Trait>(new Por::NilTraitHolder("Marked")));
        }
    });
    EXPECT_EQ(Por::Detail::GetUnitPoolPages(), before);
}

// A page that cannot be had fails the creation with std::bad_alloc, as the
// global allocator does, and leaves the pool usable.
TEST(UnitPoolTest, ARefillThatFailsIsOutOfMemory)
{
    OnFreshPooledThread([] {
        Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
        const std::size_t before = Por::Detail::GetUnitPoolPages();
        {
            TestSupport::AllocationFailureInjector failing(0, 2);
            // The injector gives units one global block each; ask for pages.
            Por::Detail::SetThreadUnitMemory(Por::Detail::UnitMemory::Pooled);
            EXPECT_THROW(factory.CreateValue(1U), std::bad_alloc);
            EXPECT_THROW(factory.CreateNil(), std::bad_alloc);
            EXPECT_EQ(failing.GetFailures(), 2u);
            EXPECT_EQ(Por::Detail::GetUnitPoolPages(), before);
        }
        Por::Detail::SetThreadUnitMemory(Por::Detail::UnitMemory::Pooled);
        OwnedUnit unit(factory.CreateValue(7U).release());
        EXPECT_EQ(Por::Util::GetUnitValue<std::uint32_t>(*unit), 7U);
    });
}

// While an injector lives, each unit is a global allocation of its own, so
// that a sweep fails every unit of a build in turn, even with a page at hand.
TEST(UnitPoolTest, TheInjectorReachesEveryUnit)
{
    OnFreshPooledThread([] {
        Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
        OwnedUnit warm(factory.CreateValue(0U).release());
        {
            TestSupport::AllocationFailureInjector failing(1, 1);
            OwnedUnit first(factory.CreateValue(1U).release());
            EXPECT_THROW(factory.CreateValue(2U), std::bad_alloc);
            EXPECT_EQ(failing.GetFailures(), 1u);
        }
        // Back in the pool afterwards; the unit made outside it goes back to
        // the global allocator.
        OwnedUnit next(factory.CreateValue(3U).release());
        const std::uintptr_t distance =
            AddressOf(*next) > AddressOf(*warm) ? AddressOf(*next) - AddressOf(*warm) : AddressOf(*warm) - AddressOf(*next);
        EXPECT_LT(distance, 16384u);
    });
}

// A slot given back is poisoned, so that a use after free of a pooled unit is
// still caught; taken again, it is usable.
TEST(UnitPoolTest, FreedSlotsArePoisoned)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "poisoning is AddressSanitizer's; this build runs without it";
#else
    OnFreshPooledThread([] {
        Por::Construction::UnitFactory& factory = Por::Construction::GetDefaultUnitFactory();
        OwnedUnit keep(factory.CreateValue(1U).release());
        OwnedUnit unit(factory.CreateValue(2U).release());
        const void* const address = unit.get();
        EXPECT_FALSE(__asan_address_is_poisoned(address));
        unit.reset();
        EXPECT_TRUE(__asan_address_is_poisoned(address));
        // Slots beyond those handed out are poisoned too.
        EXPECT_TRUE(__asan_address_is_poisoned(reinterpret_cast<const char*>(keep.get()) + 2 * 64));
    });
#endif
}
