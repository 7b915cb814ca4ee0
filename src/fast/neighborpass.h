// The indexed neighbour pass: a uniform grid over the agents that yields the same neighbours, nearest neighbours and
// targets as the pairwise scan.
#pragma once

#include "fast/fastpaths.h"
#include "vcl/dynarray.h"

#include <array>
#include <cstdint>
#include <vector>

// Largest dx^2 + dy^2 whose rounded distance is below Radius, or -1 when no distance is (Radius <= 0).
// The rounded distance never decreases as the squared distance grows, so "distance < Radius" is
// exactly "dx^2 + dy^2 <= NeighborThreshold(Radius)".
std::int64_t NeighborThreshold(std::int64_t Radius);

// Does what UpdateNeighbors does with NeigborCheck for every agent, in the same order as far as
// anything outside the pass can see: Positions and SteerTargets resized and filled, every agent's
// Dist, MinDist and Neighbors set, and the crowding jitters drawn from Seed in list order at the
// end. The lists are written into Fast.Lists. Returns false, having changed nothing, for a radius
// it does not index (beyond a few thousand pixels); the caller then runs the pairwise scan.
// Within a tick the pass leaves its table of every agent's entry 0 and MinDist for the lines (see
// TFastPaths::NearestTable): read from the agents and their lists, which lie all over the heap,
// the lines spent a third of their time waiting for memory.
bool IndexedNeighborPass(TFastPaths& Fast, TAgentSpan Agents, std::int32_t Radius,
    vcl::TDynArray<std::array<std::int32_t, 2>>& Positions, vcl::TDynArray<std::array<double, 2>>& SteerTargets,
    std::uint32_t& Seed);

// Bytes the pass keeps between ticks for its grid and working tables (not the agents' lists).
std::size_t NeighborPassWorkingBytes(const TFastPaths& Fast);
