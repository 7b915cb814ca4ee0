// The frame's connection lines and agent discs drawn on the run's threads: each thread draws every figure, clipped
// to its own band of rows.
#pragma once

#include "fast/fastpaths.h"
#include "vcl/dynarray.h"
#include "vcl/graphics.h"

#include <array>
#include <cstdint>

// What DrawAgents does on Canvas, then true; false when the crowd is too small to split (fewer
// than the run's DrawParallelFrom agents, or one thread), and nothing is drawn.
bool DrawAgentsInBands(TFastPaths& Fast, vcl::TCanvas& Canvas, TAgentSpan Agents);

// What DrawConnections does on Canvas for the neighbour radius Radius and the positions of the
// last neighbour pass, with the tick's pass's table Nearest where there is one; then true. False,
// drawing nothing, as DrawAgentsInBands.
bool DrawConnectionsInBands(TFastPaths& Fast, vcl::TCanvas& Canvas, TAgentSpan Agents, const TPassNearest* Nearest,
    std::int32_t Radius, const vcl::TDynArray<std::array<std::int32_t, 2>>& Positions);
