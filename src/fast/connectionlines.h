// The connection lines on their fast path: the same lines as the window's DrawConnections, with the agents ahead
// fetched from the heap.
#pragma once

#include "fast/fastpaths.h"
#include "fast/prefetch.h"
#include "vcl/dynarray.h"
#include "vcl/graphics.h"

#include <array>
#include <cstdint>

// What DrawConnections does on Canvas for the neighbour radius Radius and the positions of the
// last neighbour pass, and true. Each agent and its neighbour list lie somewhere on the heap, so
// the loop reads Nearest, the tick's pass's table, where there is one (see
// TFastPaths::NearestTable), or asks for the agents a few steps ahead while it draws the current one.
bool DrawConnectionsFetchingAhead(vcl::TCanvas& Canvas, TAgentSpan Agents, const TPassNearest* Nearest,
    std::int32_t Radius, const vcl::TDynArray<std::array<std::int32_t, 2>>& Positions);

// The agent that agent i joins with a line, as DrawConnections decides, or -1 for none: a line
// where Radius exceeds MinDist, and only for agents that the last pass examined (the first Rows),
// to a nearest neighbour that it examined too. Nearest, where there is one, has each agent's
// MinDist and entry 0 as the pass left them; every agent the pass examined has a list.
inline std::int32_t LineEnd(TAgentFields* const* Agents, const TPassNearest* Nearest, std::int32_t i, double Radius,
    std::int32_t Rows)
{
    if (i >= Rows)
        return -1;
    std::int32_t k = -1;
    if (Nearest) {
        if (!(Radius > Nearest[i].MinDist))
            return -1;
        k = Nearest[i].Entry0;
    } else {
        const TAgentFields& a = *Agents[i];
        if (!(Radius > a.MinDist) || a.Neighbors.empty())
            return -1;
        k = a.Neighbors.Head();
    }
    return k >= 0 && k < Rows ? k : -1;
}

// Without the pass's table: fetches ahead what LineEnd will read of the agent 16 places after i,
// below End (its MinDist and its list, which holds entry 0 itself).
[[gnu::always_inline]] inline void PrefetchLineEnds(TAgentFields* const* Agents, std::int32_t i, std::int32_t End)
{
    if (i + 16 < End)
        PrefetchMembers(Agents[i + 16]->MinDist, Agents[i + 16]->Neighbors);
}
