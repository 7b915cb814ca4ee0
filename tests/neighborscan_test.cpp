// The candidate scans: every width finds the same neighbours and nearest as the scalar step; the rounded root's
// shortcut rounds as RoundHalfEven does.
#include "fast/neighborpass.h"
#include "fast/neighborscan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

TEST(RoundedRoot, RoundsEverySquareAsRoundHalfEvenOfItsRootDoes)
{
    for (std::int64_t s = 0; s < (1 << 22); ++s)
        ASSERT_EQ(RoundedRoot(s), vcl::RoundHalfEven(std::sqrt(static_cast<double>(s)))) << s;
    // The squares nearest the halves, k^2 + k and k^2 + k + 1, up to the shortcut's limit and past it.
    for (std::int64_t k = 1 << 11; k < (std::int64_t{1} << 21); k += 997) {
        for (std::int64_t s : {k * k + k, k * k + k + 1}) {
            ASSERT_EQ(RoundedRoot(s), vcl::RoundHalfEven(std::sqrt(static_cast<double>(s)))) << s;
        }
    }
}

namespace {

struct TBlock {
    std::vector<std::int32_t> Index, X, Y;
    std::vector<std::uint32_t> XY;
};

// Candidates within a packed block's reach of (cx, cy), several on the agent itself and on the
// radius, in increasing index.
TBlock RandomBlock(std::mt19937& rng, int count, std::int32_t cx, std::int32_t cy, std::int32_t reach)
{
    TBlock b;
    std::uniform_int_distribution<std::int32_t> off(-reach, reach);
    for (int i = 0; i < count; ++i) {
        const std::int32_t x = i % 17 == 0 ? cx : cx + off(rng), y = i % 13 == 0 ? cy : cy + off(rng);
        b.Index.push_back(3 * i + 1);
        b.X.push_back(x);
        b.Y.push_back(y);
        b.XY.push_back(PackXY(x, y));
    }
    return b;
}

} // namespace

TEST(CandidateScan, EveryWidthKeepsTheScalarStepsNeighboursAndNearest)
{
    std::vector<std::int64_t> below;
    for (std::int64_t d = 0; d <= 1000; ++d)
        below.push_back(NeighborThreshold(d));
    std::mt19937 rng(5);
    // Lengths round every vector width, centres where the 16-bit coordinates wrap.
    for (int count : {0, 1, 7, 8, 9, 15, 16, 17, 33, 100, 257}) {
        for (std::int32_t cx : {0, 32760, -40000, 2000000}) {
            for (std::int64_t radius : {5, 40, 200}) {
                const TBlock b = RandomBlock(rng, count, cx, -cx / 3, static_cast<std::int32_t>(2 * radius));
                const TScanQuery q{cx, -cx / 3, below[static_cast<std::size_t>(radius)], below.data()};
                const TNearest start{std::min(below[1000], q.Neighbor), -1, -1};
                for (std::int32_t begin : {0, count / 3}) {
                    std::vector<std::int32_t> want(count + ScanOutSlack), got(count + ScanOutSlack);
                    TNearest wantBest = start;
                    const std::int32_t wantKept
                        = ScanWide(b.Index.data(), b.X.data(), b.Y.data(), begin, count, q, wantBest, want.data());
                    for (int lanes : {1, 4, 8, 16}) {
                        TNearest best = start;
                        const std::int32_t kept
                            = ScanPackedFast(b.Index.data(), b.XY.data(), begin, count, q, best, got.data(), lanes);
                        SCOPED_TRACE(testing::Message() << "count " << count << " centre " << cx << " radius " << radius
                                                        << " from " << begin << " lanes " << lanes);
                        ASSERT_EQ(kept, wantKept);
                        ASSERT_TRUE(std::equal(want.begin(), want.begin() + kept, got.begin()));
                        ASSERT_EQ(best.Index, wantBest.Index);
                        ASSERT_EQ(best.MinDist, wantBest.MinDist);
                    }
                }
            }
        }
    }
}
