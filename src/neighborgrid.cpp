// The indexed neighbour pass in its stages: gather the agents, choose the cell size, build the blocks, scan every
// agent's block (on up to two threads), apply the crowding jitters.
#include "neighborgrid.h"

#include "neighborlists.h"
#include "neighborscan.h"
#include "threadpool.h"
#include "vcl/rtl.h"

#include <algorithm>
#include <atomic>
#include <functional>

namespace {

// Radii up to this are indexed; the scroll bar stops at 200.
constexpr std::int32_t MaxIndexedRadius = 4096;
// MinDist's start value: a candidate becomes the nearest only below it.
constexpr std::int64_t MinDistStart = 1000;
// Agents handed out at a time to the threads of the scan; small enough to even out the load,
// since agents early in the list have the most later candidates.
constexpr std::int32_t ChunkAgents = 64;

// A table of the pass indexed by its 32-bit agent, cell and block positions.
template <class T>
class TTable {
public:
    T& operator[](std::int32_t i) { return FItems[static_cast<std::size_t>(i)]; }
    const T& operator[](std::int32_t i) const { return FItems[static_cast<std::size_t>(i)]; }
    void Resize(std::int32_t n) { FItems.resize(static_cast<std::size_t>(n)); }
    void Assign(std::int32_t n, const T& value) { FItems.assign(static_cast<std::size_t>(n), value); }
    // Grows the table to at least n entries, keeping those it has.
    void Grow(std::int32_t n)
    {
        if (static_cast<std::size_t>(n) > FItems.size())
            Resize(n);
    }
    T* Data() { return FItems.data(); }
    const T* Data() const { return FItems.data(); }
    std::size_t Bytes() const { return FItems.capacity() * sizeof(T); }

private:
    std::vector<T> FItems;
};

// The grid over the agents' bounding box: Cols by Rows square cells of Side pixels from (MinX, MinY).
struct TGridShape {
    std::int64_t MinX, MinY, Side;
    std::int32_t Cols, Rows;
    // The blocks hold 16-bit coordinate pairs (BlockXY) rather than BlockX and BlockY.
    bool Packed;
    std::int32_t Cells() const { return Cols * Rows; }
};

// Everything the pass keeps from tick to tick, so that a warmed-up pass allocates nothing.
struct TPassState {
    std::vector<std::int64_t> Below; // Below[d] = NeighborThreshold(d)

    // The agents as the pass found them, by list index.
    TTable<std::int32_t> X, Y;
    TTable<double> VX, VY;
    TTable<std::int32_t> CellOf; // the agent's cell
    TTable<std::int32_t> SelfEnd; // where the later agents of its cell's block start
    TTable<std::uint8_t> Crowded; // jittered after the scan

    // Per cell: CellCount agents; its block at [BlockStart[c], BlockStart[c + 1]).
    TTable<std::int32_t> CellCount, BlockStart, BlockFill;
    // The agents cell by cell, each cell's in increasing index: the order of the scan.
    TTable<std::int32_t> OrderStart, Order;
    // Every cell's block: the agents of the 3 by 3 cells around it, in increasing index.
    TTable<std::int32_t> BlockIndex, BlockX, BlockY;
    TTable<std::uint32_t> BlockXY;
    TGridShape Grid{};

    // One scratch list per thread: [entry 0, neighbours...].
    std::vector<TTable<std::int32_t>> Scratch;
    std::atomic<std::int32_t> NextChunk{0};
};

TPassState& State()
{
    static TPassState state;
    return state;
}

void EnsureThresholds(TPassState& st, std::int64_t upTo)
{
    for (std::int64_t d = static_cast<std::int64_t>(st.Below.size()); d <= upTo; ++d)
        st.Below.push_back(NeighborThreshold(d));
}

struct TBounds {
    std::int64_t MinX, MinY, MaxX, MaxY;
};

// Stage 1: every agent's position and velocity into the pass's tables, its position into
// Positions; the box they span.
TBounds GatherAgents(TPassState& st, TAgent* const* agents, std::int32_t n, std::array<std::int32_t, 2>* positions)
{
    st.X.Resize(n);
    st.Y.Resize(n);
    st.VX.Resize(n);
    st.VY.Resize(n);
    st.CellOf.Resize(n);
    st.SelfEnd.Resize(n);
    st.Crowded.Resize(n);
    TBounds b{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (std::int32_t i = 0; i < n; ++i) {
        if (i + 16 < n)
            __builtin_prefetch(agents[i + 16]);
        const TAgent* a = agents[i];
        st.X[i] = a->X;
        st.Y[i] = a->Y;
        st.VX[i] = a->VX;
        st.VY[i] = a->VY;
        positions[i] = {a->X, a->Y};
        b.MinX = std::min<std::int64_t>(b.MinX, a->X);
        b.MaxX = std::max<std::int64_t>(b.MaxX, a->X);
        b.MinY = std::min<std::int64_t>(b.MinY, a->Y);
        b.MaxY = std::max<std::int64_t>(b.MaxY, a->Y);
    }
    return b;
}

// Stage 2: cells at least as wide as the radius keep every neighbour within the 3 by 3 block.
// Agents far off the drawing area would spread the grid thin, so it is capped and the cells widened.
TGridShape ChooseCellSize(const TBounds& b, std::int64_t radius, std::int32_t n)
{
    const std::int64_t cellCap = std::max<std::int64_t>(4096, 4 * static_cast<std::int64_t>(n));
    std::int64_t side = std::max<std::int64_t>(radius, 1);
    for (;;) {
        const std::int64_t cols = (b.MaxX - b.MinX) / side + 1;
        const std::int64_t rows = (b.MaxY - b.MinY) / side + 1;
        if (cols <= cellCap && rows <= cellCap && cols * rows <= cellCap) {
            // Within a block |dx| and |dy| stay below 2 side, which fits in 16 bits for packed cells.
            return {b.MinX, b.MinY, side, static_cast<std::int32_t>(cols), static_cast<std::int32_t>(rows),
                side <= MaxPackedSide};
        }
        side *= 2;
    }
}

// Calls visit(c) for the cells of the 3 by 3 block around (cx, cy) that lie in the grid, row-major.
template <class Visit>
inline void ForEachBlockCell(const TGridShape& g, std::int32_t cx, std::int32_t cy, Visit visit)
{
    const std::int32_t x0 = std::max(cx - 1, 0), x1 = std::min(cx + 1, g.Cols - 1);
    for (std::int32_t y = std::max(cy - 1, 0); y <= std::min(cy + 1, g.Rows - 1); ++y)
        for (std::int32_t x = x0; x <= x1; ++x)
            visit(y * g.Cols + x);
}

// Stage 3a: each agent's cell, and the agents per cell.
void CountCells(TPassState& st, std::int32_t n)
{
    const TGridShape& g = st.Grid;
    st.CellCount.Assign(g.Cells(), 0);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int64_t cx = (st.X[i] - g.MinX) / g.Side;
        const std::int64_t cy = (st.Y[i] - g.MinY) / g.Side;
        const std::int32_t c = static_cast<std::int32_t>(cy * g.Cols + cx);
        st.CellOf[i] = c;
        ++st.CellCount[c];
    }
}

// Stage 3b: where each block and each cell's run of the scan order start.
void SizeBlocks(TPassState& st)
{
    const TGridShape& g = st.Grid;
    st.BlockStart.Resize(g.Cells() + 1);
    st.BlockStart[0] = 0;
    for (std::int32_t cy = 0; cy < g.Rows; ++cy) {
        for (std::int32_t cx = 0; cx < g.Cols; ++cx) {
            std::int32_t sum = 0;
            ForEachBlockCell(g, cx, cy, [&](std::int32_t c) { sum += st.CellCount[c]; });
            const std::int32_t c = cy * g.Cols + cx;
            st.BlockStart[c + 1] = st.BlockStart[c] + sum;
        }
    }
    st.OrderStart.Resize(g.Cells());
    for (std::int32_t c = 0, sum = 0; c < g.Cells(); ++c) {
        st.OrderStart[c] = sum;
        sum += st.CellCount[c];
    }
}

// Stage 3c: every agent into the blocks of the cells around its own, in list order, which lists
// every block in increasing index; and into the scan order.
void FillBlocks(TPassState& st, std::int32_t n)
{
    const TGridShape& g = st.Grid;
    const std::int32_t entries = st.BlockStart[g.Cells()];
    st.BlockIndex.Resize(entries);
    st.BlockX.Resize(g.Packed ? 0 : entries);
    st.BlockY.Resize(g.Packed ? 0 : entries);
    st.BlockXY.Resize(g.Packed ? entries : 0);
    st.BlockFill.Resize(g.Cells());
    std::copy(st.BlockStart.Data(), st.BlockStart.Data() + g.Cells(), st.BlockFill.Data());
    st.Order.Resize(n);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t own = st.CellOf[i];
        ForEachBlockCell(g, own % g.Cols, own / g.Cols, [&](std::int32_t c) {
            const std::int32_t pos = st.BlockFill[c]++;
            st.BlockIndex[pos] = i;
            if (g.Packed) {
                st.BlockXY[pos] = PackXY(st.X[i], st.Y[i]);
            } else {
                st.BlockX[pos] = st.X[i];
                st.BlockY[pos] = st.Y[i];
            }
            if (c == own) {
                st.SelfEnd[i] = pos + 1; // the later agents of the block follow this one
                st.Order[st.OrderStart[c]++] = i;
            }
        });
    }
}

// The agents live wherever they were allocated, and their lists too: fetching them ahead hides
// what would otherwise be two cache misses per agent.
inline void Prefetch(TAgent* const* agents, const std::int32_t* order, std::int32_t pos, std::int32_t n)
{
    if (pos + 16 < n)
        __builtin_prefetch(agents[order[pos + 16]], 1);
    if (pos + 8 < n) {
        // The whole of the list the last pass left, which this one overwrites.
        const std::vector<std::int32_t>& list = agents[order[pos + 8]]->Neighbors;
        const char* p = reinterpret_cast<const char*>(list.data());
        const char* end = reinterpret_cast<const char*>(list.data() + list.size());
        for (; p < end; p += 64)
            __builtin_prefetch(p, 1);
    }
}

// The check of agent i: the Dist, MinDist, Neighbors and target NeigborCheck leaves, except the
// crowding jitter, which is only flagged here and drawn after the scan.
void CheckAgent(TPassState& st, TAgent& agent, std::int32_t i, std::int32_t n, std::int64_t radius,
    TTable<std::int32_t>& scratch, std::array<double, 2>& target, TMeanBatch& means)
{
    const std::int32_t begin = st.SelfEnd[i];
    const std::int32_t end = st.BlockStart[st.CellOf[i] + 1];
    scratch.Grow(end - begin + 1); // entry 0, then the candidates
    const TScanQuery query{st.X[i], st.Y[i], st.Below[radius], st.Below.data()};
    TNearest best{std::min(st.Below[MinDistStart], query.Neighbor), -1, -1};
    std::int32_t* out = scratch.Data() + 1;
    const std::int32_t k = st.Grid.Packed
        ? ScanPackedFast(st.BlockIndex.Data(), st.BlockXY.Data(), begin, end, query, best, out, NeighborUseSimd)
        : ScanWide(st.BlockIndex.Data(), st.BlockX.Data(), st.BlockY.Data(), begin, end, query, best, out);

    target = {st.VX[i], st.VY[i]};
    // NeigborCheck leaves Dist at the distance to the last candidate it examines, the last agent
    // of the list; the last agent itself examines none and keeps its Dist.
    if (i < n - 1)
        agent.SetDist(vcl::RoundedDistance(static_cast<std::int64_t>(st.X[n - 1]) - query.X,
            static_cast<std::int64_t>(st.Y[n - 1]) - query.Y));
    const double minDist = best.MinDist >= 0 ? static_cast<double>(best.MinDist) : static_cast<double>(MinDistStart);
    agent.SetMinDist(minDist);
    st.Crowded[i] = 0;
    // NeigborCheck shortens the list to one entry, which keeps entry 0 (0 for a new list): a check
    // that finds nothing leaves that meaningless entry.
    const std::int32_t leftover = agent.Neighbors.empty() ? 0 : agent.Neighbors[0];
    if (k == 0) {
        StoreList(agent.Neighbors, &leftover, 1);
        return;
    }
    // A neighbour at MinDist's start value or beyond (radii above it) never becomes the nearest:
    // entry 0 then keeps the leftover too.
    scratch[0] = best.Index >= 0 ? best.Index : leftover;
    StoreList(agent.Neighbors, scratch.Data(), k + 1);
    if (minDist > 5)
        means.Add(agent.Neighbors.data() + 1, k, target);
    else
        st.Crowded[i] = 1;
}

// What the threads of the scan share.
struct TScanJob {
    TPassState* St;
    TAgent* const* Agents;
    std::array<double, 2>* Targets;
    std::int32_t N;
    std::int64_t Radius;
};

// One thread's share of the scan: chunks of the scan order taken until none is left. The agents
// are checked cell by cell, so that those sharing a block follow one another while it is cached.
void ScanChunks(const TScanJob& job, int slot)
{
    TPassState& st = *job.St;
    TTable<std::int32_t>& scratch = st.Scratch[slot];
    const std::int32_t* order = st.Order.Data();
    // Velocities from before the pass: a check reads only later agents', whose checks come later.
    TMeanBatch means(st.VX.Data(), st.VY.Data());
    for (;;) {
        const std::int32_t first = st.NextChunk.fetch_add(ChunkAgents, std::memory_order_relaxed);
        if (first >= job.N)
            break;
        const std::int32_t last = std::min(first + ChunkAgents, job.N);
        for (std::int32_t pos = first; pos < last; ++pos) {
            Prefetch(job.Agents, order, pos, job.N);
            const std::int32_t i = order[pos];
            CheckAgent(st, *job.Agents[i], i, job.N, job.Radius, scratch, job.Targets[i], means);
        }
    }
    means.Flush();
}

// Stage 4: every agent's check, on up to NeighborThreads threads.
void ScanAgents(TPassState& st, TAgent* const* agents, std::int32_t n, std::int64_t radius,
    std::array<double, 2>* targets)
{
    const int threads = n >= NeighborParallelFrom ? std::max(NeighborThreads, 1) : 1;
    if (st.Scratch.size() < static_cast<std::size_t>(threads))
        st.Scratch.resize(threads);
    st.NextChunk.store(0, std::memory_order_relaxed);
    const TScanJob scan{&st, agents, targets, n, radius};
    // One pointer captured: the job fits in std::function without an allocation.
    const std::function<void(int)> job = [s = &scan](int slot) { ScanChunks(*s, slot); };
    if (threads == 1)
        job(0);
    else
        SharedThreadPool().Run(threads, job);
}

// Stage 5: NeigborCheck jitters a crowded agent within its own check, so the draws come in list
// order. Each check changes only its own agent and reads only later agents' velocities, from
// before the pass; so the jitters drawn after the scan, in list order, give the same velocities
// and the same random sequence.
void ApplyCrowdingJitters(const TPassState& st, TAgent* const* agents, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        if (st.Crowded[i])
            agents[i]->Jitter(0.5);
}

} // namespace

int NeighborThreads = DefaultPassThreads();
int NeighborParallelFrom = 1500;
bool NeighborUseSimd = true;

std::int64_t NeighborThreshold(std::int64_t Radius)
{
    if (Radius <= 0)
        return -1;
    // (R - 1/2)^2 = R^2 - R + 1/4 is never a whole number, so the rounded root changes from R - 1
    // to R between R^2 - R and R^2 - R + 1; the loops settle any doubt the double leaves.
    std::int64_t t = Radius * Radius - Radius;
    while (t >= 0 && RoundedRoot(t) >= Radius)
        --t;
    while (RoundedRoot(t + 1) < Radius)
        ++t;
    return t;
}

bool IndexedNeighborPass(const vcl::TObjectList<TAgent>& Agents, std::int32_t Radius,
    std::vector<std::array<std::int32_t, 2>>& Positions, std::vector<std::array<double, 2>>& SteerTargets)
{
    if (Radius > MaxIndexedRadius)
        return false;
    TPassState& st = State();
    const std::int32_t n = Agents.Count();
    SteerTargets.resize(static_cast<std::size_t>(n), {0.0, 0.0});
    Positions.resize(static_cast<std::size_t>(n), {0, 0});
    if (n == 0)
        return true;
    TAgent* const* agents = Agents.Data();
    const std::int64_t radius = std::max<std::int32_t>(Radius, 0);
    EnsureThresholds(st, std::max<std::int64_t>(radius, MinDistStart));

    const TBounds bounds = GatherAgents(st, agents, n, Positions.data());
    st.Grid = ChooseCellSize(bounds, radius, n);
    CountCells(st, n);
    SizeBlocks(st);
    FillBlocks(st, n);
    ScanAgents(st, agents, n, radius, SteerTargets.data());
    ApplyCrowdingJitters(st, agents, n);
    return true;
}

std::size_t NeighborPassWorkingBytes()
{
    const TPassState& st = State();
    std::size_t bytes = st.Below.capacity() * sizeof(std::int64_t);
    for (const auto* t : {&st.X, &st.Y, &st.CellOf, &st.SelfEnd, &st.CellCount, &st.BlockStart, &st.BlockFill,
             &st.OrderStart, &st.Order, &st.BlockIndex, &st.BlockX, &st.BlockY})
        bytes += t->Bytes();
    bytes += st.VX.Bytes() + st.VY.Bytes() + st.Crowded.Bytes() + st.BlockXY.Bytes();
    for (const auto& s : st.Scratch)
        bytes += s.Bytes();
    return bytes;
}
