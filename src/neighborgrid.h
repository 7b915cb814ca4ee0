// The indexed neighbour pass: a uniform grid over the agents that yields the same neighbours, nearest neighbours and
// targets as the pairwise scan.
#pragma once

#include "agenten.h"
#include "neighborlists.h"
#include "vcl/dynarray.h"

#include <array>
#include <cstdint>
#include <vector>

// Largest dx^2 + dy^2 whose rounded distance is below Radius, or -1 when no distance is (Radius <= 0).
// The rounded distance never decreases as the squared distance grows, so "distance < Radius" is
// exactly "dx^2 + dy^2 <= NeighborThreshold(Radius)".
std::int64_t NeighborThreshold(std::int64_t Radius);

// Threads the indexed pass may use: 1 keeps it on the calling thread. Starts at the machine's
// core count, at most 2.
extern int NeighborThreads;
// The most candidates the scan may take at a time: 16 (AVX-512), 8 (AVX2), 4 (WebAssembly SIMD) or
// 1 (the scalar step, which every processor runs). The scan takes the widest the build and the processor have up to
// this; the default, 16, lets it take the widest.
extern int NeighborSimdLanes;
// Fewer agents than this run on one thread: below it waking the helper costs more than it saves.
extern int NeighborParallelFrom;

// Does what UpdateNeighbors does with NeigborCheck for every agent, in the same order as far as
// anything outside the pass can see: Positions and SteerTargets resized and filled, every agent's
// Dist, MinDist and Neighbors set, and the crowding jitters drawn in list order at the end. The
// lists are written into Lists, which must be given for these agents every time, and outlive them.
// Returns false, having changed nothing, for a radius it does not index (beyond a few thousand
// pixels); the caller then runs the pairwise scan.
bool IndexedNeighborPass(const vcl::TObjectList<TAgent>& Agents, std::int32_t Radius,
    vcl::TDynArray<std::array<std::int32_t, 2>>& Positions, vcl::TDynArray<std::array<double, 2>>& SteerTargets,
    TListArena& Lists);

// An agent's nearest neighbour (entry 0 of its list) and MinDist as the indexed pass left them.
struct TPassNearest {
    std::int32_t Entry0;
    double MinDist;
};

// While one lives, the indexed pass keeps a table of what it left in every agent's entry 0 and
// MinDist, for the lines drawn later in the same tick: read from the agents and their lists, which
// lie all over the heap, the lines spent a third of their time waiting for memory. Nothing between
// the pass and the tick's drawing changes an agent's list or MinDist; outside a tick anything may,
// so the table is forgotten when the scope starts and when it ends.
class TTickScope {
public:
    TTickScope();
    ~TTickScope();
    TTickScope(const TTickScope&) = delete;
    TTickScope& operator=(const TTickScope&) = delete;
};

// The table by list index, when an indexed pass on exactly these agents ran within the living
// TTickScope; null otherwise.
const TPassNearest* PassNearest(const vcl::TObjectList<TAgent>& Agents);

// Bytes the pass keeps between ticks for its grid and working tables (not the agents' lists).
std::size_t NeighborPassWorkingBytes();
