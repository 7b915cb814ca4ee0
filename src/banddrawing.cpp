// Lines and discs in two stages: the figures gathered from parts of the list, then drawn band by band of rows.
#include "banddrawing.h"

#include "neighborgrid.h"
#include "threadpool.h"

#include <algorithm>
#include <vector>

int DrawParallelFrom = 2000;

namespace {

// An agent's disc as TAgent::Draw draws it: the box of the ellipse and the brush.
struct TDisc {
    std::int32_t Left, Top, Right, Bottom;
    vcl::TColor Color;
};

// A connection line from its agent's position to its nearest neighbour's.
struct TLine {
    std::int32_t X0, Y0, X1, Y1;
};

// The figures of one frame: gathered by parts of the list, in list order within each part, then
// drawn by every band in the order of the parts. A band's canvas sees the same figures in the same
// order as the whole canvas would, so each of its pixels ends as it would there.
template <class TFigure>
struct TBands {
    TAgent* const* Agents;
    std::int32_t N;
    int Parts;
    vcl::TBitmap& Bitmap;
    std::vector<std::vector<TFigure>>& Figures; // by part
    std::int32_t Radius = 0; // the lines only
    const vcl::TDynArray<std::array<std::int32_t, 2>>* Positions = nullptr; // the lines only

    std::int32_t First(int part) const { return static_cast<std::int32_t>(std::int64_t{N} * part / Parts); }
    std::int32_t Row(int band) const { return static_cast<std::int32_t>(std::int64_t{Bitmap.Height()} * band / Parts); }
};

int PartsFor(std::int32_t n)
{
    return n >= DrawParallelFrom ? std::clamp(NeighborThreads, 1, std::max(n, 1)) : 1;
}

void GatherDiscs(TBands<TDisc>& b, int part)
{
    std::vector<TDisc>& discs = b.Figures[static_cast<std::size_t>(part)];
    discs.clear();
    for (std::int32_t i = b.First(part); i < b.First(part + 1); ++i) {
        const TAgent& a = *b.Agents[i];
        discs.push_back({a.X - a.Radius, a.Y - a.Radius, a.X + a.Radius, a.Y + a.Radius, a.Color});
    }
}

void DrawDiscs(TBands<TDisc>& b, int band)
{
    vcl::TCanvas canvas(b.Bitmap);
    const std::int32_t top = b.Row(band), bottom = b.Row(band + 1);
    canvas.SetRows(top, bottom);
    canvas.Pen.SetColor(vcl::clGreen);
    for (const std::vector<TDisc>& discs : b.Figures)
        for (const TDisc& d : discs) {
            if (std::max(d.Top, d.Bottom) <= top || std::min(d.Top, d.Bottom) >= bottom)
                continue;
            canvas.Brush.SetColor(d.Color);
            canvas.Ellipse(d.Left, d.Top, d.Right, d.Bottom);
        }
}

void GatherLines(TBands<TLine>& b, int part)
{
    std::vector<TLine>& lines = b.Figures[static_cast<std::size_t>(part)];
    lines.clear();
    const double radius = b.Radius;
    const auto& positions = *b.Positions;
    const std::int32_t rows = positions.Length(), last = b.First(part + 1);
    for (std::int32_t i = b.First(part); i < last; ++i) {
        if (i + 16 < last)
            __builtin_prefetch(b.Agents[i + 16]);
        if (i + 8 < last)
            __builtin_prefetch(b.Agents[i + 8]->Neighbors.data());
        const TAgent& a = *b.Agents[i];
        // As DrawConnections: a line where the radius exceeds MinDist, and only for agents that
        // the last pass examined, to a nearest neighbour that it examined too.
        if (!(radius > a.MinDist) || i >= rows || a.Neighbors.empty())
            continue;
        const std::int32_t k = a.Neighbors[0];
        if (k < 0 || k >= rows)
            continue;
        lines.push_back({positions[i][0], positions[i][1], positions[k][0], positions[k][1]});
    }
}

void DrawLines(TBands<TLine>& b, int band)
{
    vcl::TCanvas canvas(b.Bitmap);
    const std::int32_t top = b.Row(band), bottom = b.Row(band + 1);
    canvas.SetRows(top, bottom);
    canvas.Pen.SetColor(vcl::clRed);
    for (const std::vector<TLine>& lines : b.Figures)
        for (const TLine& l : lines) {
            if (std::max(l.Y0, l.Y1) < top || std::min(l.Y0, l.Y1) >= bottom)
                continue;
            canvas.MoveTo(l.X0, l.Y0);
            canvas.LineTo(l.X1, l.Y1);
        }
}

} // namespace

bool DrawAgentsInBands(vcl::TCanvas& Canvas, const vcl::TObjectList<TAgent>& Agents)
{
    static std::vector<std::vector<TDisc>> discs;
    const std::int32_t n = Agents.Count();
    const int parts = PartsFor(n);
    if (parts < 2)
        return false;
    discs.resize(static_cast<std::size_t>(parts));
    TBands<TDisc> b{Agents.Data(), n, parts, Canvas.Bitmap(), discs};
    RunParts(b, parts, GatherDiscs);
    RunParts(b, parts, DrawDiscs);
    // The canvas as the last TAgent::Draw leaves it.
    Canvas.Pen.SetWidth(1);
    Canvas.Pen.SetColor(vcl::clGreen);
    Canvas.Brush.SetColor(Agents.Data()[n - 1]->Color);
    return true;
}

bool DrawConnectionsInBands(vcl::TCanvas& Canvas, const vcl::TObjectList<TAgent>& Agents, std::int32_t Radius,
    const vcl::TDynArray<std::array<std::int32_t, 2>>& Positions)
{
    static std::vector<std::vector<TLine>> lines;
    const std::int32_t n = Agents.Count();
    const int parts = PartsFor(n);
    if (parts < 2)
        return false;
    lines.resize(static_cast<std::size_t>(parts));
    TBands<TLine> b{Agents.Data(), n, parts, Canvas.Bitmap(), lines, Radius, &Positions};
    RunParts(b, parts, GatherLines);
    RunParts(b, parts, DrawLines);
    // The canvas as the last line leaves it: the pen red, and the pen at the line's far end.
    for (auto part = lines.rbegin(); part != lines.rend(); ++part)
        if (!part->empty()) {
            Canvas.Pen.SetColor(vcl::clRed);
            Canvas.MoveTo(part->back().X1, part->back().Y1);
            break;
        }
    return true;
}
