// The connection lines with the agents ahead fetched from the heap.
#include "fast/connectionlines.h"

bool DrawConnectionsFetchingAhead(vcl::TCanvas& Canvas, TAgentSpan Agents, const TPassNearest* Nearest,
    std::int32_t Radius, const vcl::TDynArray<std::array<std::int32_t, 2>>& Positions)
{
    const double radius = Radius;
    // Agents may outnumber the positions of the last pass: with 100 agents and 80 rows, LineEnd
    // gives -1 for agent 85, and for any agent whose nearest is 80 or above, so both Positions
    // reads below stay in range.
    const std::int32_t n = static_cast<std::int32_t>(Agents.size()), rows = Positions.Length();
    TAgentFields* const* agents = Agents.data();
    for (std::int32_t i = 0; i < n; ++i) {
        // With the table, LineEnd never touches the agents, so fetching them would be wasted.
        if (!Nearest)
            PrefetchLineEnds(agents, i, n);
        const std::int32_t k = LineEnd(agents, Nearest, i, radius, rows);
        if (k < 0)
            continue;
        // Set only once a line is due, so a frame without lines leaves the pen's colour as it was.
        Canvas.Pen.SetColor(vcl::clRed);
        Canvas.MoveTo(Positions[i][0], Positions[i][1]);
        Canvas.LineTo(Positions[k][0], Positions[k][1]);
    }
    return true;
}
