// The connection lines with the agents ahead fetched from the heap.
#include "fastlines.h"

// Draws at most one line per agent, in list order, from its entry in Positions to the entry
// LineEnd picks; the agents' current X and Y are not read here.
bool DrawConnectionsFetchingAhead(vcl::TCanvas& Canvas, const vcl::TObjectList<TAgent>& Agents, std::int32_t Radius,
    const vcl::TDynArray<std::array<std::int32_t, 2>>& Positions)
{
    const double radius = Radius;
    const std::int32_t n = Agents.Count(), rows = Positions.Length();
    TAgent* const* agents = Agents.Data();
    const TPassNearest* nearest = PassNearest(Agents);
    for (std::int32_t i = 0; i < n; ++i) {
        if (!nearest)
            PrefetchLineEnds(agents, i, n);
        const std::int32_t k = LineEnd(agents, nearest, i, radius, rows);
        // A negative index means no line for this agent, and must be skipped before it indexes
        // Positions.
        if (k < 0)
            continue;
        // Set only once a line is certain, so a pass that draws nothing leaves the pen's colour as
        // it was.
        Canvas.Pen.SetColor(vcl::clRed);
        Canvas.MoveTo(Positions[i][0], Positions[i][1]);
        Canvas.LineTo(Positions[k][0], Positions[k][1]);
    }
    return true;
}
