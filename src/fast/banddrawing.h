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

// A frame of the window's tick: the back buffer it is drawn on, the picture the window shows.
struct TFrameScene {
    vcl::TBitmap& BackBuffer;
    vcl::TBitmap& Shown;
    const TCellGrid& Cells;
    vcl::TDynArray<vcl::TDynArray<std::int32_t>>& CellMarks;
    TAgentSpan Agents;
    bool Lines; // DrawConnections is part of the frame
    const TPassNearest* Nearest; // the tick's pass's table, or null
    std::int32_t Radius;
    const vcl::TDynArray<std::array<std::int32_t, 2>>& Positions;
};

// The frame as the tick draws it, with each thread drawing every step on its own band of rows:
// DrawCells from the prepared picture on the back buffer's canvas, DrawConnections where Lines
// says, DrawAgents, and the back buffer's copy into Shown; then true. The figures go to the bands
// they reach, each band's in list order, so each band's pixels end as on the whole bitmap. False,
// having changed nothing, where it does not apply: one thread (or a small picture and crowd),
// Shown of another size than the back buffer, a grid the prepared picture does not take, or no
// memory for the bands' lists.
bool DrawFrameInBands(TFastPaths& Fast, const TFrameScene& Scene);
