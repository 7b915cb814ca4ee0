// The indexed neighbour pass in its stages: gather the agents, choose the cell size, build the blocks, scan every
// agent's block, apply the crowding jitters; each stage but the small serial ones split over the run's threads.
#include "fast/neighborpass.h"

#include "fast/neighborblocks.h"
#include "fast/neighborlists.h"
#include "fast/neighborscan.h"
#include "fast/prefetch.h"
#include "fast/threadpool.h"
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

// Everything the pass keeps from tick to tick, so that a warmed-up pass allocates nothing.
struct TPassState : TPassCache {
    static constexpr TCachedPass Kind = TCachedPass::Neighbors;

    std::vector<std::int64_t> Below; // Below[d] = NeighborThreshold(d)
    TBlockGrid Blocks;
    TTable<std::uint8_t> Crowded; // by list index: jittered after the scan
    TTable<TPassNearest> Nearest; // by list index, for the lines of the tick
    // By part of the list: the jitters' draws its agents make, and the seed at its start.
    std::vector<std::uint32_t> JitterDraws, JitterSeeds;

    // A scratch list per thread, for a list its writer has no room for: [entry 0, neighbours...].
    std::vector<TTable<std::int32_t>> Scratch;
    std::atomic<std::int32_t> NextChunk{0};
};

void EnsureThresholds(TPassState& st, std::int64_t upTo)
{
    for (std::int64_t d = static_cast<std::int64_t>(st.Below.size()); d <= upTo; ++d)
        st.Below.push_back(NeighborThreshold(d));
}

// One pass: what its stages share.
struct TPass {
    TPassState& St;
    TAgentFields* const* Agents;
    std::int32_t N;
    std::int64_t Radius;
    std::array<std::int32_t, 2>* Positions;
    std::array<double, 2>* Targets;
    TListArena& Lists;
    int Threads;
    int SimdLanes;
    TThreadPool& Pool;
};

// The agents live wherever they were allocated: fetching ahead the agent's members that its check
// touches (fetching only the object's start left the second of its lines a miss, 8 % of the pass)
// hides the misses they would be. Always inlined: GCC 12 takes a helper that only prefetches for
// one without effect and drops the calls.
[[gnu::always_inline]] inline void Prefetch(const TScanAgent* scan, std::int32_t pos, std::int32_t n)
{
    if (pos + 16 < n) {
        const TAgentFields* a = scan[pos + 16].Agent;
        PrefetchMembers(a->Dist, a->Neighbors);
    }
}

// The check of the agent s: the Dist, MinDist, Neighbors and target NeigborCheck leaves, except
// the crowding jitter, which is only flagged here and drawn after the scan.
void CheckAgent(const TPass& pass, const TScanAgent& s, TTable<std::int32_t>& scratch, TListArena::TWriter& lists,
    TMeanBatch& means)
{
    TPassState& st = pass.St;
    const TBlockGrid& g = st.Blocks;
    const std::int32_t i = s.Index;
    TAgentFields& agent = *s.Agent;
    std::array<double, 2>& target = pass.Targets[i];
    const std::int32_t begin = s.Begin, end = s.End;
    // The list is written where it is kept, when the writer's block has room for every candidate;
    // otherwise into the scratch list, and copied.
    const std::size_t most = static_cast<std::size_t>(end - begin) + 1 + ScanOutSlack; // entry 0, then the candidates
    std::int32_t* list = lists.Room(most);
    if (list == nullptr) {
        scratch.Grow(static_cast<std::int32_t>(most));
        list = scratch.Data();
    }
    const TScanQuery query{s.X, s.Y, st.Below[pass.Radius], st.Below.data()};
    TNearest best{std::min(st.Below[MinDistStart], query.Neighbor), -1, -1};
    std::int32_t* out = list + 1;
    const std::int32_t k = g.Grid.Packed
        ? ScanPackedFast(g.BlockIndex.Data(), g.BlockXY.Data(), begin, end, query, best, out, pass.SimdLanes)
        : ScanWide(g.BlockIndex.Data(), g.BlockX.Data(), g.BlockY.Data(), begin, end, query, best, out);

    target = {s.VX, s.VY};
    // NeigborCheck leaves Dist at the distance to the last candidate it examines, the last agent
    // of the list; the last agent itself examines none and keeps its Dist.
    const std::int32_t last = pass.N - 1;
    if (i < last)
        agent.Dist = (FastRoundedDistance(static_cast<std::int64_t>(g.X[last]) - query.X,
            static_cast<std::int64_t>(g.Y[last]) - query.Y));
    const double minDist = best.MinDist >= 0 ? static_cast<double>(best.MinDist) : static_cast<double>(MinDistStart);
    agent.MinDist = minDist;
    st.Crowded[i] = 0;
    // NeigborCheck shortens the list to one entry, which keeps entry 0 (0 for a new list): a check
    // that finds nothing leaves that meaningless entry. The list object holds it: the storage its
    // other entries lay in may already hold another list of this pass.
    auto leftover = [&agent] { return agent.Neighbors.Head(); };
    if (k == 0) {
        const std::int32_t entry0 = leftover();
        st.Nearest[i] = {entry0, minDist};
        lists.Store(agent.Neighbors, &entry0, 1);
        return;
    }
    // A neighbour at MinDist's start value or beyond (radii above it) never becomes the nearest:
    // entry 0 then keeps the leftover too.
    list[0] = best.Index >= 0 ? best.Index : leftover();
    st.Nearest[i] = {list[0], minDist};
    const std::int32_t* kept = lists.Store(agent.Neighbors, list, k + 1);
    if (minDist > 5)
        means.Add(kept + 1, k, target);
    else
        st.Crowded[i] = 1;
}

// Stage 6, one thread's share: chunks of the scan order taken until none is left. The agents are
// checked cell by cell, so that those sharing a block follow one another while it is cached.
void ScanPart(TPass& pass, int part)
{
    TPassState& st = pass.St;
    auto& scratch = st.Scratch[static_cast<std::size_t>(part)];
    const TScanAgent* scan = st.Blocks.Scan.Data();
    // Velocities from before the pass: a check reads only later agents', whose checks come later.
    TMeanBatch means(st.Blocks.VX.Data(), st.Blocks.VY.Data());
    TListArena::TWriter& lists = pass.Lists.Writer(part);
    for (;;) {
        const std::int32_t first = st.NextChunk.fetch_add(ChunkAgents, std::memory_order_relaxed);
        if (first >= pass.N)
            break;
        const std::int32_t last = std::min(first + ChunkAgents, pass.N);
        for (std::int32_t pos = first; pos < last; ++pos) {
            Prefetch(scan, pos, pass.N);
            CheckAgent(pass, scan[pos], scratch, lists, means);
        }
    }
    means.Flush();
}

void GatherPart(TPass& pass, int part)
{
    pass.St.Blocks.GatherPart(pass.Agents, pass.Positions, part);
}

void CountPart(TPass& pass, int part)
{
    pass.St.Blocks.CountPart(part);
}

void SumRowsPart(TPass& pass, int part)
{
    pass.St.Blocks.SumRowsPart(part);
}

void PlaceRowsPart(TPass& pass, int part)
{
    pass.St.Blocks.PlaceRowsPart(part);
}

void FillPart(TPass& pass, int part)
{
    pass.St.Blocks.FillPart(pass.Agents, part);
}

// Stage 7: NeigborCheck jitters a crowded agent within its own check, so the draws come in list
// order. Each check changes only its own agent and reads only later agents' velocities, from
// before the pass; so the jitters drawn after the scan, in list order, give the same velocities
// and the same random sequence. Each jitter draws two numbers: counting the crowded agents of
// each part of the list tells where the random sequence stands at its start, and the parts jitter
// side by side, each from its own seed.
void CountJittersPart(TPass& pass, int part)
{
    const TPart r = pass.St.Blocks.Part(part);
    std::uint32_t crowded = 0;
    for (std::int32_t i = r.First; i < r.End; ++i)
        crowded += pass.St.Crowded[i];
    pass.St.JitterDraws[static_cast<std::size_t>(part)] = 2 * crowded;
}

void JitterPart(TPass& pass, int part)
{
    const TPart r = pass.St.Blocks.Part(part);
    vcl::TRandomSequence sequence{pass.St.JitterSeeds[static_cast<std::size_t>(part)]};
    for (std::int32_t i = r.First; i < r.End; ++i) {
        if (!pass.St.Crowded[i])
            continue;
        // Jitter(0.5): VX's draw first.
        TAgentFields* a = pass.Agents[i];
        const std::int32_t d = sequence.Next(3) - 1;
        a->VX = a->VX + d * 0.5;
        const std::int32_t e = sequence.Next(3) - 1;
        a->VY = a->VY + e * 0.5;
    }
}

void ApplyCrowdingJitters(TPass& pass, std::uint32_t& Seed)
{
    TPassState& st = pass.St;
    st.JitterDraws.resize(static_cast<std::size_t>(pass.Threads));
    st.JitterSeeds.resize(static_cast<std::size_t>(pass.Threads));
    RunParts(pass.Pool, pass, pass.Threads, CountJittersPart);
    const std::uint32_t after = vcl::TRandomSequence::Split(Seed, st.JitterDraws, st.JitterSeeds);
    RunParts(pass.Pool, pass, pass.Threads, JitterPart);
    Seed = after;
}

} // namespace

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

bool IndexedNeighborPass(TFastPaths& Fast, TAgentSpan Agents, std::int32_t Radius,
    vcl::TDynArray<std::array<std::int32_t, 2>>& Positions, vcl::TDynArray<std::array<double, 2>>& SteerTargets,
    std::uint32_t& Seed)
{
    if (Radius > MaxIndexedRadius)
        return false;
    TPassState& st = Fast.Cache<TPassState>();
    Fast.PassRan({}, nullptr);
    const std::int32_t n = static_cast<std::int32_t>(Agents.size());
    SteerTargets.SetLength(n);
    Positions.SetLength(n);
    if (n == 0)
        return true;
    const TFastSettings& settings = Fast.Settings;
    const int threads = settings.PartsFor(n, settings.NeighborParallelFrom);
    TPass pass{st, Agents.data(), n, std::max<std::int32_t>(Radius, 0), Positions.data(), SteerTargets.data(),
        Fast.Lists, threads, settings.SimdLanes, Fast.Pool};
    EnsureThresholds(st, std::max<std::int64_t>(pass.Radius, MinDistStart));
    st.Blocks.Prepare(n, threads, settings.SizeParallelFrom);
    st.Crowded.Resize(n);
    st.Nearest.Resize(n);
    if (st.Scratch.size() < static_cast<std::size_t>(threads))
        st.Scratch.resize(static_cast<std::size_t>(threads));

    RunParts(pass.Pool, pass, pass.Threads, GatherPart);
    st.Blocks.ChooseCellSize(pass.Radius);
    RunParts(pass.Pool, pass, pass.Threads, CountPart);
    RunParts(pass.Pool, pass, st.Blocks.SizeParts(), SumRowsPart);
    st.Blocks.PlaceRows();
    RunParts(pass.Pool, pass, st.Blocks.SizeParts(), PlaceRowsPart);
    RunParts(pass.Pool, pass, pass.Threads, FillPart);
    st.NextChunk.store(0, std::memory_order_relaxed);
    pass.Lists.Begin(threads);
    try {
        RunParts(pass.Pool, pass, pass.Threads, ScanPart);
    } catch (...) {
        // Out of memory: the lists not yet stored may lie in storage another list has been written
        // over. Each keeps its entry 0 in itself, the rest goes.
        for (TAgentFields* a : Agents)
            a->Neighbors.KeepHeadOfShared();
        throw;
    }
    pass.Lists.End();
    ApplyCrowdingJitters(pass, Seed);
    Fast.PassRan(Agents, st.Nearest.Data());
    return true;
}

std::size_t NeighborPassWorkingBytes(const TFastPaths& Fast)
{
    const TPassState* st = Fast.FindCache<TPassState>();
    if (!st)
        return 0;
    std::size_t bytes
        = st->Below.capacity() * sizeof(std::int64_t) + st->Blocks.Bytes() + st->Crowded.Bytes() + st->Nearest.Bytes();
    for (const TTable<std::int32_t>& s : st->Scratch)
        bytes += s.Bytes();
    return bytes;
}
