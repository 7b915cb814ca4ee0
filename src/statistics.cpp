// Figures of the swarm: means of the velocities, nearest neighbours, occupied cells, groups, centre and spread.
#include "statistics.h"

#include "vcl/rtl.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace {

using TPoint = std::array<std::int64_t, 2>;

// Squared distance as a double: exact while the coordinates lie within 2^25 of each other, and
// the same on every machine (no fused multiply-add, see CMakeLists.txt).
double SquaredDistance(const TPoint& a, const TPoint& b)
{
    const auto dx = static_cast<double>(a[0] - b[0]);
    const auto dy = static_cast<double>(a[1] - b[1]);
    return dx * dx + dy * dy;
}

// A k-d tree over the points, kept implicitly in one index array: a range of more than LeafSize
// points is split at its middle along its wider side. Clusters and far outliers cost no more than
// an even spread, unlike a grid of fixed buckets.
class TNearestTree {
public:
    explicit TNearestTree(const std::vector<TPoint>& points) : FPoints(points), FOrder(points.size())
    {
        std::iota(FOrder.begin(), FOrder.end(), std::size_t{0});
        FSplits.resize(points.size());
        Build(0, FOrder.size());
    }

    // The squared distance from point i to the nearest other point.
    double NearestSquared(std::size_t i) const
    {
        double best = std::numeric_limits<double>::infinity();
        Search(i, 0, FOrder.size(), best);
        return best;
    }

private:
    static constexpr std::size_t LeafSize = 8;

    void Build(std::size_t lo, std::size_t hi)
    {
        if (hi - lo <= LeafSize)
            return;
        std::array<std::int64_t, 2> low{FPoints[FOrder[lo]]}, high{low};
        for (std::size_t k = lo; k < hi; ++k) {
            const TPoint& p = FPoints[FOrder[k]];
            for (int axis = 0; axis < 2; ++axis) {
                low[axis] = std::min(low[axis], p[axis]);
                high[axis] = std::max(high[axis], p[axis]);
            }
        }
        const int axis = high[1] - low[1] > high[0] - low[0] ? 1 : 0;
        const std::size_t mid = lo + (hi - lo) / 2;
        // Ties broken by index: the order, and with it the tree, is the same on every machine.
        std::nth_element(FOrder.begin() + static_cast<std::ptrdiff_t>(lo),
            FOrder.begin() + static_cast<std::ptrdiff_t>(mid), FOrder.begin() + static_cast<std::ptrdiff_t>(hi),
            [&](std::size_t a, std::size_t b) {
                return FPoints[a][axis] != FPoints[b][axis] ? FPoints[a][axis] < FPoints[b][axis] : a < b;
            });
        // Kept apart: building the halves moves the element at mid.
        FSplits[mid] = {FPoints[FOrder[mid]][axis], axis};
        Build(lo, mid);
        Build(mid, hi);
    }

    void Search(std::size_t i, std::size_t lo, std::size_t hi, double& best) const
    {
        const TPoint& q = FPoints[i];
        if (hi - lo <= LeafSize) {
            for (std::size_t k = lo; k < hi; ++k)
                if (FOrder[k] != i)
                    best = std::min(best, SquaredDistance(q, FPoints[FOrder[k]]));
            return;
        }
        const std::size_t mid = lo + (hi - lo) / 2;
        const TSplit& split = FSplits[mid];
        // Points before mid lie at or below the split along its axis, points from mid on at or above it.
        const auto gap = static_cast<double>(q[split.Axis] - split.At);
        if (gap < 0) {
            Search(i, lo, mid, best);
            if (gap * gap < best)
                Search(i, mid, hi, best);
        } else {
            Search(i, mid, hi, best);
            if (gap * gap < best)
                Search(i, lo, mid, best);
        }
    }

    struct TSplit {
        std::int64_t At = 0;
        int Axis = 0;
    };

    const std::vector<TPoint>& FPoints;
    std::vector<std::size_t> FOrder;
    std::vector<TSplit> FSplits; // per split, at its middle index
};

double MeanNearestDistance(const std::vector<TPoint>& points)
{
    if (points.size() < 2)
        return std::numeric_limits<double>::quiet_NaN();
    const TNearestTree tree(points);
    double sum = 0; // in list order, whatever order the tree keeps
    for (std::size_t i = 0; i < points.size(); ++i)
        sum += std::sqrt(tree.NearestSquared(i));
    return sum / static_cast<double>(points.size());
}

class TUnionFind {
public:
    explicit TUnionFind(std::size_t n) : FParent(n) { std::iota(FParent.begin(), FParent.end(), std::size_t{0}); }
    std::size_t Find(std::size_t i)
    {
        while (FParent[i] != i) {
            FParent[i] = FParent[FParent[i]];
            i = FParent[i];
        }
        return i;
    }
    // False when a and b were joined already.
    bool Join(std::size_t a, std::size_t b)
    {
        a = Find(a);
        b = Find(b);
        if (a == b)
            return false;
        FParent[std::max(a, b)] = std::min(a, b);
        return true;
    }

private:
    std::vector<std::size_t> FParent;
};

// Groups of points linked by distances of at most radius. The points go into square buckets
// whose side s keeps any two points of one bucket within radius ((s - 1) * sqrt 2 <= radius), so
// a bucket is one group at once; of two nearby buckets not yet joined, pairs are tried only until
// one link is found.
std::int32_t CountGroups(const std::vector<TPoint>& points, std::int32_t radius)
{
    if (points.empty())
        return 0;
    const std::int64_t r = std::max<std::int32_t>(radius, 0);
    std::int64_t t = 0; // the largest t with 2 t^2 <= r^2
    while (2 * (t + 1) * (t + 1) <= r * r)
        ++t;
    const std::int64_t side = t + 1;
    std::int64_t minX = points[0][0], minY = points[0][1];
    for (const TPoint& p : points) {
        minX = std::min(minX, p[0]);
        minY = std::min(minY, p[1]);
    }
    // Bucket coordinates fit in 32 bits each: the points span less than 2^33 pixels, side >= 1.
    const auto bucketOf = [&](const TPoint& p) {
        return std::array<std::int64_t, 2>{(p[0] - minX) / side, (p[1] - minY) / side};
    };
    const auto keyOf = [](std::int64_t bx, std::int64_t by) {
        return (static_cast<std::uint64_t>(by) << 32) | static_cast<std::uint64_t>(bx);
    };
    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<std::uint64_t> keys(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto b = bucketOf(points[i]);
        keys[i] = keyOf(b[0], b[1]);
    }
    std::sort(order.begin(), order.end(),
        [&](std::size_t a, std::size_t b) { return keys[a] != keys[b] ? keys[a] < keys[b] : a < b; });
    // Each bucket as its range in order.
    std::unordered_map<std::uint64_t, std::array<std::size_t, 2>> buckets;
    buckets.reserve(points.size());
    std::vector<std::size_t> firsts;
    for (std::size_t k = 0; k < order.size();) {
        std::size_t end = k + 1;
        while (end < order.size() && keys[order[end]] == keys[order[k]])
            ++end;
        buckets.emplace(keys[order[k]], std::array<std::size_t, 2>{k, end});
        firsts.push_back(k);
        k = end;
    }

    TUnionFind groups(points.size());
    std::size_t count = points.size();
    for (const std::size_t first : firsts) {
        const std::size_t end = buckets.at(keys[order[first]])[1];
        for (std::size_t k = first + 1; k < end; ++k)
            if (groups.Join(order[first], order[k]))
                --count;
    }
    // Bucket offsets, half of them (each pair of buckets once), whose nearest points can lie within radius.
    const std::int64_t reach = (r - 1) / side + 1;
    std::vector<std::array<std::int64_t, 2>> offsets;
    for (std::int64_t dy = 0; dy <= reach; ++dy) {
        for (std::int64_t dx = -reach; dx <= reach; ++dx) {
            if (dy == 0 && dx <= 0)
                continue;
            const auto gap = [side](std::int64_t d) { return d == 0 ? 0 : (std::abs(d) - 1) * side + 1; };
            if (gap(dx) * gap(dx) + gap(dy) * gap(dy) <= r * r)
                offsets.push_back({dx, dy});
        }
    }
    const std::int64_t r2 = r * r;
    for (const std::size_t first : firsts) {
        const auto home = bucketOf(points[order[first]]);
        const std::size_t end = buckets.at(keys[order[first]])[1];
        for (const auto& offset : offsets) {
            const std::int64_t bx = home[0] + offset[0], by = home[1] + offset[1];
            if (bx < 0 || bx > 0xffffffffLL)
                continue;
            const auto other = buckets.find(keyOf(bx, by));
            if (other == buckets.end())
                continue;
            const auto [otherFirst, otherEnd] = other->second;
            bool linked = groups.Find(order[first]) == groups.Find(order[otherFirst]);
            for (std::size_t a = first; a < end && !linked; ++a) {
                const TPoint& p = points[order[a]];
                for (std::size_t b = otherFirst; b < otherEnd; ++b) {
                    const TPoint& q = points[order[b]];
                    const std::int64_t dx = p[0] - q[0], dy = p[1] - q[1];
                    if (dx * dx + dy * dy <= r2) {
                        groups.Join(order[a], order[b]);
                        --count;
                        linked = true;
                        break;
                    }
                }
            }
        }
    }
    return static_cast<std::int32_t>(count);
}

} // namespace

std::array<TStatisticValue, StatisticCount> StatisticValues(const TSwarmStatistics& s)
{
    return {s.Tick, std::int64_t{s.Agents}, s.MeanVX, s.MeanVY, s.MeanSpeed, std::int64_t{s.WithNeighbours},
        std::int64_t{s.Crowded}, s.Polarisation, s.MeanNnDistance, std::int64_t{s.OccupiedCells},
        std::int64_t{s.Groups}, s.CentreX, s.CentreY, s.GyrationRadius};
}

TSwarmStatistics SwarmStatistics(const TRuziVeduz& form, std::int64_t ticks)
{
    const vcl::TObjectList<TAgent>& agents = *form.Agents;
    TSwarmStatistics st;
    st.Tick = ticks;
    st.Agents = agents.Count();
    double sumVX = 0, sumVY = 0, sumSpeed = 0, sumUX = 0, sumUY = 0;
    std::int64_t sumX = 0, sumY = 0;
    std::vector<TPoint> points(static_cast<std::size_t>(st.Agents));
    std::vector<bool> occupied(
        static_cast<std::size_t>(std::max(GridRows, 0)) * static_cast<std::size_t>(std::max(GridCols, 0)));
    for (std::int32_t i = 0; i < st.Agents; ++i) {
        const TAgent& a = *agents[i];
        sumVX += a.VX;
        sumVY += a.VY;
        const double speed = std::sqrt(a.VX * a.VX + a.VY * a.VY);
        sumSpeed += speed;
        // A check that found neighbours leaves the nearest one plus the list of all of them.
        if (a.Neighbors.size() >= 2) {
            ++st.WithNeighbours;
            if (a.MinDist <= 5)
                ++st.Crowded;
        }
        if (speed > 0) {
            sumUX += a.VX / speed;
            sumUY += a.VY / speed;
        }
        sumX += a.X;
        sumY += a.Y;
        points[static_cast<std::size_t>(i)] = {a.X, a.Y};
        // The cell that "Zellen markieren" marks for the agent: the nearest cell centre, ties to even.
        const std::int64_t column = vcl::RoundHalfEven((a.X - 5.0) / 10.0);
        const std::int64_t row = vcl::RoundHalfEven((a.Y - 5.0) / 10.0);
        if (column >= 0 && column <= GridCols - 1 && row >= 0 && row <= GridRows - 1)
            occupied[static_cast<std::size_t>(row * GridCols + column)] = true;
    }
    const double count = st.Agents > 0 ? st.Agents : 1;
    st.MeanVX = sumVX / count;
    st.MeanVY = sumVY / count;
    st.MeanSpeed = sumSpeed / count;
    st.Polarisation = std::sqrt((sumUX / count) * (sumUX / count) + (sumUY / count) * (sumUY / count));
    st.MeanNnDistance = MeanNearestDistance(points);
    st.OccupiedCells = static_cast<std::int32_t>(std::count(occupied.begin(), occupied.end(), true));
    st.Groups = CountGroups(points, form.ScrollBarInterakt->Position());
    if (st.Agents > 0) {
        st.CentreX = static_cast<double>(sumX) / st.Agents;
        st.CentreY = static_cast<double>(sumY) / st.Agents;
        double spread = 0;
        for (const TPoint& p : points) {
            const double dx = static_cast<double>(p[0]) - st.CentreX, dy = static_cast<double>(p[1]) - st.CentreY;
            spread += dx * dx + dy * dy;
        }
        st.GyrationRadius = std::sqrt(spread / st.Agents);
    }
    return st;
}
