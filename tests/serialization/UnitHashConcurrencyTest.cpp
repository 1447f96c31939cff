#include "por/UnitSamples.h"

#include "serialization/UnitHash.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace Samples;

namespace
{
    std::string Hex(const Por::Util::UnitHash& hash) { return TestSupport::ToHex(hash.data(), hash.size()); }
}

// Hashing only reads the unit, so threads may hash one unit at once; this
// program also runs in the native build, whose digests must be the same.
TEST(UnitHashConcurrencyTest, ThreadsHashOneUnitAlikeInEveryBuild)
{
    const UnitPtr example = With(Comp(Prop("a", Val(std::uint32_t(5)))), "t", Nil());
    EXPECT_EQ("1dc208586bf9933de021a0c047b035d9", Hex(Por::Util::CalculateUnitHash(*example)));

    const UnitPtr unit = With(Comp(Prop("list", Arr(Val(std::int32_t(-1)), Val(std::uint32_t(7)), Str(u"x"))),
                                  Prop("nested", With(Comp(Prop("k", Val(2.5))), "inner", Nil()))),
        "outer", Val(-3LL));
    // Computed elsewhere from the grammar of the form, with 32-bit kinds 6 and 7.
    const Por::Util::UnitHash expected = Por::Util::CalculateUnitHash(*unit);
    EXPECT_EQ("85a3c9feb0608e620a0ef4b053f4be48", Hex(expected));
    const int kThreads = 8;
    std::vector<char> agreed(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            bool same = true;
            for (int n = 0; n < 200; ++n)
                same = same && Por::Util::CalculateUnitHash(*unit) == expected;
            agreed[i] = same;
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_TRUE(agreed[i]) << i;
}
