// The frame's connection lines and agent discs drawn on both threads: each thread draws every figure, clipped to its
// own band of rows.
#pragma once

#include "agenten.h"
#include "vcl/dynarray.h"
#include "vcl/graphics.h"

#include <array>
#include <cstdint>

// What DrawAgents does on Canvas, then true; false when the crowd is too small to split
// (fewer than DrawParallelFrom agents, or one thread), and nothing is drawn.
bool DrawAgentsInBands(vcl::TCanvas& Canvas, const vcl::TObjectList<TAgent>& Agents);

// What DrawConnections does on Canvas for the neighbour radius Radius and the positions of the
// last neighbour pass, then true; false, drawing nothing, as DrawAgentsInBands.
bool DrawConnectionsInBands(vcl::TCanvas& Canvas, const vcl::TObjectList<TAgent>& Agents, std::int32_t Radius,
    const vcl::TDynArray<std::array<std::int32_t, 2>>& Positions);

// Fewer agents than this are drawn on one thread. The threads are the neighbour pass's
// (NeighborThreads).
extern int DrawParallelFrom;
