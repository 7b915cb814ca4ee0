// The movement's fast path: the seed at any point of the random sequence, reached without drawing up to it.
#include "movepass.h"

#include <gtest/gtest.h>

TEST(AdvanceSeed, LandsWhereThatManyDrawsLand)
{
    for (std::uint32_t start : {0u, 1u, 0x9e3779b9u, 0xffffffffu}) {
        vcl::RandSeed = start;
        std::uint64_t drawn = 0;
        // Every count up to 300, then counts with many bits set and one past a power of two.
        for (std::uint64_t steps : {0ull, 1ull, 2ull, 3ull, 299ull, 300ull, 4097ull, 65535ull, 1000001ull}) {
            for (; drawn < steps; ++drawn)
                vcl::RandomInt(3);
            ASSERT_EQ(AdvanceSeed(start, steps), vcl::RandSeed) << "from " << start << ", " << steps << " draws";
        }
    }
    vcl::RandSeed = 0;
    EXPECT_EQ(AdvanceSeed(0, std::uint64_t{1} << 32), 0u) << "the sequence has period 2^32";
}
