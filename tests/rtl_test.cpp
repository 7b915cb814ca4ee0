// Runtime basics: the random generator, half-even rounding, exact distances, the object list, the dynamic array.
#include "vcl/dynarray.h"
#include "vcl/rtl.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace vcl;

// The seed is one global shared by all tests, so this one sets it before drawing and puts it back
// to 0. Each draw first steps the seed, then returns the upper 32 bits of seed times range.
TEST(RandomInt, AdvancesTheSeedByTheLinearCongruentialStep)
{
    RandSeed = 0;
    EXPECT_EQ(RandomInt(800), 0); // seed 1: 800 * 1 >> 32
    EXPECT_EQ(RandSeed, 1u);
    EXPECT_EQ(RandomInt(50), 1); // seed 134775814: 6738790700 >> 32
    EXPECT_EQ(RandSeed, 134775814u);
    // All bits set acts as -1 modulo 2^32, so the step gives -134775813 + 1 = -134775812, which is
    // 4160191484 as an unsigned value.
    RandSeed = 0xFFFFFFFFu;
    EXPECT_EQ(RandomInt(3), 2); // the seed wraps modulo 2^32 to 4160191484; times 3 >> 32 is 2
    EXPECT_EQ(RandSeed, 4160191484u);
    RandSeed = 0;
}

// The seed is below 2^32, so 3 * seed >> 32 is at most 2; a signed or 32-bit product would break
// that.
TEST(RandomInt, StaysInRangeForEveryDrawOfALongRun)
{
    RandSeed = 12345;
    for (int i = 0; i < 100000; ++i) {
        const std::int32_t v = RandomInt(3);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 3);
    }
    RandSeed = 0;
}

TEST(TRandomSequence, AdvanceLandsWhereThatManyDrawsLand)
{
    for (std::uint32_t start : {0u, 1u, 0x9e3779b9u, 0xffffffffu}) {
        vcl::RandSeed = start;
        // Counts the draws made since start and is not reset between the step counts. They must
        // therefore be listed in ascending order, each continuing from the one before: 300 needs a
        // single draw after 299.
        std::uint64_t drawn = 0;
        // Every count up to 300, then counts with many bits set and one past a power of two.
        for (std::uint64_t steps : {0ull, 1ull, 2ull, 3ull, 299ull, 300ull, 4097ull, 65535ull, 1000001ull}) {
            for (; drawn < steps; ++drawn)
                vcl::RandomInt(3);
            ASSERT_EQ(vcl::TRandomSequence::Advance(start, steps), vcl::RandSeed)
                << "from " << start << ", " << steps << " draws";
        }
    }
    vcl::RandSeed = 0;
    EXPECT_EQ(vcl::TRandomSequence::Advance(0, std::uint64_t{1} << 32), 0u) << "the sequence has period 2^32";
}

TEST(RoundHalfEven, RoundsTiesToTheEvenNeighbour)
{
    // The value just below 0.5 catches rounding by floor(x + 0.5), where the sum itself rounds up
    // to 1. The value just above 2.5 is no tie and must go to 3. The products show that 25 * 0.1
    // lands on the tie 2.5 and goes to 2.
    const struct {
        double in;
        std::int64_t out;
    } cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {0.49999999999999994, 0},
        {2.5000000000000004, 3},
        {-2.6, -3},
        {-0.4, 0},
        {7.0, 7},
        {25 * 0.1, 2},
        {15 * 0.1, 2},
        {5 * 0.1, 0},
        {26 * 0.1, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
}

TEST(RoundedDistance, MatchesTheRoundedRootOfTheExactSquareSum)
{
    // Small cases pin the rounding: the root for 28, 28 is 39.6 and gives 40, for 29, 29 it is
    // 41.01 and gives 41. The square sum for 3037000499 twice fits 64 bits only unsigned. For
    // 4294967295 twice, the widest gap between 32-bit coordinates, it exceeds 64 bits altogether.
    const struct {
        long long dx, dy, expected;
    } cases[] = {
        {0, 0, 0},
        {3, 4, 5},
        {-3, -4, 5},
        {1, 1, 1},
        {2, 2, 3},
        {28, 28, 40},
        {29, 29, 41},
        // differences whose squares no longer fit 32 bits
        {46341, 0, 46341},
        {46341, 46341, 65536},
        {100000, 100000, 141421},
        // beyond 2^26, where a double no longer holds the square sum exactly
        {67108864, 1, 67108864},
        {94906265, 94906265, 134217727},
        {3037000499LL, 3037000499LL, 4294967295LL},
        {1390851129LL, -3647075016LL, 3903283622LL},
        {-1499225007LL, 311111476LL, 1531164907LL},
        {-1993371604LL, 1570621945LL, 2537791096LL},
        {249103478LL, -2115547402LL, 2130162753LL},
        {-4133924647LL, -2432473253LL, 4796484037LL},
        {4294967295LL, 4294967295LL, 6074000999LL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundedDistance(c.dx, c.dy), c.expected) << c.dx << ", " << c.dy;
}

TEST(Format, PutsTheValueInPlaceOfPercentD)
{
    EXPECT_EQ(Format("List count out of bounds (%d)", -40), "List count out of bounds (-40)");
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(-123), "-123");
}

namespace {
// Writes its Id to the log when destroyed, so the log shows which objects a list released and in
// what order. The log is held by reference and must outlive the list, which is why the tests
// declare it first.
struct TTracked {
    explicit TTracked(int id, std::vector<int>& log) : Id(id), Log(log) {}
    ~TTracked() { Log.push_back(Id); }
    int Id;
    std::vector<int>& Log;
};
} // namespace

TEST(TObjectList, RefusesANegativeCountAndChangesNothing)
{
    std::vector<int> released;
    TObjectList<TTracked> list;
    for (int i = 0; i < 60; ++i)
        list.Add(new TTracked(i, released));
    try {
        // Asks for 60 - 100 = -40. The refusal has to come before any object is released, as the
        // empty log below confirms.
        list.SetCount(list.Count() - 100);
        FAIL() << "no list error";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List count out of bounds (-40)");
    }
    EXPECT_EQ(list.Count(), 60);
    EXPECT_TRUE(released.empty());
}

TEST(TObjectList, ShrinkingReleasesTheDroppedObjectsLastFirst)
{
    std::vector<int> released;
    {
        // The inner block ends the list's life while the log is still there to be read:
        // SetCount(2) releases 4, 3 and 2, and the destructor then 1 and 0.
        TObjectList<TTracked> list;
        for (int i = 0; i < 5; ++i)
            list.Add(new TTracked(i, released));
        list.SetCount(2);
        EXPECT_EQ(list.Count(), 2);
        EXPECT_EQ(released, (std::vector<int>{4, 3, 2}));
        EXPECT_EQ(list.Items(1)->Id, 1);
        // Index 2 was valid before the shrink, so this shows that access is checked against the
        // current count.
        EXPECT_THROW(list.Items(2), EListError);
        EXPECT_THROW(list.Items(-1), EListError);
    }
    EXPECT_EQ(released, (std::vector<int>{4, 3, 2, 1, 0}));
}

// The tables' contract: resizing keeps the entries that stay and starts new ones at zero, in
// both dimensions of a table of tables.
TEST(TDynArray, ResizingKeepsEntriesAndNewOnesStartAtZero)
{
    vcl::TDynArray<vcl::TDynArray<std::int32_t>> table;
    table.SetLength(2, 3);
    table[1][2] = 7;
    table[0][0] = 5;
    table.SetLength(3, 4);
    ASSERT_EQ(table.Length(), 3);
    EXPECT_EQ(table[0][0], 5);
    EXPECT_EQ(table[1][2], 7);
    EXPECT_EQ(table[1][3], 0);
    EXPECT_EQ(table[2][3], 0);
    // Drops the last row and cuts the others to one column, which discards the 7 at [1][2].
    // Growing again must not bring it back from memory that was kept.
    table.SetLength(2, 1);
    EXPECT_EQ(table[0].Length(), 1);
    EXPECT_EQ(table[0][0], 5);
    table.SetLength(2, 3);
    EXPECT_EQ(table[1][2], 0) << "an entry dropped by shrinking comes back as zero";

    // Repeats the check with an array as the element type, where each of its members has to be
    // kept or zeroed.
    vcl::TDynArray<std::array<double, 2>> rows;
    rows.SetLength(1);
    rows[0][1] = 2.5;
    rows.SetLength(3);
    const std::size_t last = 2;
    EXPECT_EQ(rows[0], (std::array<double, 2>{0.0, 2.5}));
    EXPECT_EQ(rows[last], (std::array<double, 2>{0.0, 0.0}));
    // The comparison above cannot tell -0.0 from 0.0, as == treats them as equal, so the sign bit
    // is tested separately.
    EXPECT_FALSE(std::signbit(rows[last][0])) << "a new entry is +0.0";
}
