// The connection lines on their fast path: the same lines as the window's DrawConnections, with the agents ahead
// fetched from the heap.
#pragma once

#include "agenten.h"
#include "vcl/dynarray.h"
#include "vcl/graphics.h"

#include <array>
#include <cstdint>

// What DrawConnections does on Canvas for the neighbour radius Radius and the positions of the
// last neighbour pass, and true. Each agent and its neighbour list lie somewhere on the heap; a
// tick with thousands of agents spends most of the plain loop waiting for them, so the loop asks
// for the agents a few steps ahead while it draws the current one.
bool DrawConnectionsFetchingAhead(vcl::TCanvas& Canvas, const vcl::TObjectList<TAgent>& Agents, std::int32_t Radius,
    const vcl::TDynArray<std::array<std::int32_t, 2>>& Positions);
