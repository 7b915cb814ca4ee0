// Lines and discs in two stages: the figures gathered from parts of the list, then drawn band by band of rows.
#include "fast/banddrawing.h"

#include "fast/connectionlines.h"
#include "fast/gridpasses.h"
#include "fast/prefetch.h"
#include "fast/threadpool.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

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

// A part's figures and how much drawing they bring to each row of the bitmap.
template <class TFigure>
struct TGathered {
    std::vector<TFigure> Figures;
    std::vector<std::int64_t> Work; // by row: the pixels of the figures whose top row it is
};

// The figures of one frame: gathered by parts of the list, in list order within each part, then
// drawn by every band in the order of the parts. A band's canvas sees the same figures in the same
// order as the whole canvas would, so each of its pixels ends as it would there. The bands are cut
// where they get about the same work: a crowd seldom spreads evenly over the rows.
template <class TFigure>
struct TBands {
    TAgentFields* const* Agents;
    std::int32_t N;
    int Parts;
    vcl::TBitmap& Bitmap;
    std::vector<TGathered<TFigure>>& Gathered; // by part
    std::vector<std::int32_t>& Cuts; // band b covers the rows [Cuts[b], Cuts[b + 1])
    std::int32_t Radius = 0; // the lines only
    const vcl::TDynArray<std::array<std::int32_t, 2>>* Positions = nullptr; // the lines only
    const TPassNearest* Nearest = nullptr; // the lines only, where the tick's pass left its table
    TThreadPool* Pool = nullptr;

    std::int32_t First(int part) const { return static_cast<std::int32_t>(std::int64_t{N} * part / Parts); }

    // Room for every part's figures (at most one per agent), its rows' work and the cuts, made
    // here on the calling thread so that gathering and cutting never allocate. False, having
    // drawn nothing, when the memory is not to be had: the caller then draws on one thread, which
    // needs no memory, rather than failing the tick.
    bool Reserve()
    {
        try {
            Gathered.resize(static_cast<std::size_t>(Parts));
            for (int part = 0; part < Parts; ++part) {
                TGathered<TFigure>& g = Gathered[static_cast<std::size_t>(part)];
                const std::size_t need = static_cast<std::size_t>(First(part + 1) - First(part));
                if (g.Figures.capacity() < need) // by doubling: each click on "Create Pts" adds a few
                    g.Figures.reserve(std::max(need, 2 * g.Figures.capacity()));
                g.Work.reserve(static_cast<std::size_t>(Bitmap.Height()));
            }
            Cuts.reserve(static_cast<std::size_t>(Parts) + 1);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // A canvas on the bitmap that draws only on band's rows.
    vcl::TCanvas BandCanvas(int band) const
    {
        vcl::TCanvas canvas(Bitmap);
        canvas.SetRows(Top(band), Top(band + 1));
        return canvas;
    }
    std::int32_t Top(int band) const { return Cuts[static_cast<std::size_t>(band)]; }

    // Starts part's gathering: no figures, no work on any row.
    std::vector<TFigure>& Begin(int part)
    {
        TGathered<TFigure>& g = Gathered[static_cast<std::size_t>(part)];
        g.Figures.clear();
        g.Work.assign(static_cast<std::size_t>(Bitmap.Height()), 0);
        return g.Figures;
    }

    // Work of Pixels for a figure whose top row is Top.
    void Note(int part, std::int64_t Top, std::int64_t Pixels)
    {
        std::vector<std::int64_t>& work = Gathered[static_cast<std::size_t>(part)].Work;
        work[static_cast<std::size_t>(std::clamp<std::int64_t>(Top, 0, Bitmap.Height() - 1))] += Pixels;
    }

    // After the gathering: the bands' rows, each band with about an equal share of the work.
    void CutBands()
    {
        const std::int32_t h = Bitmap.Height();
        std::int64_t total = 0;
        for (const TGathered<TFigure>& g : Gathered)
            for (const std::int64_t w : g.Work)
                total += w;
        Cuts.assign(1, 0);
        std::int64_t done = 0;
        for (std::int32_t y = 0; y < h && static_cast<int>(Cuts.size()) < Parts; ++y) {
            for (const TGathered<TFigure>& g : Gathered)
                done += g.Work[static_cast<std::size_t>(y)];
            while (static_cast<int>(Cuts.size()) < Parts && done * Parts >= total * static_cast<int>(Cuts.size()))
                Cuts.push_back(y + 1);
        }
        while (static_cast<int>(Cuts.size()) <= Parts)
            Cuts.push_back(h);
    }
};

// A part of the list's figures in the whole frame's drawing, sorted into the bands they reach.
struct TFramePart {
    std::vector<std::vector<TLine>> Lines; // by band, in list order
    std::vector<std::vector<TDisc>> Discs; // by band, in list order
    std::vector<std::int64_t> Work; // by row: the drawing the part's figures bring to it
    std::int32_t LineCount = 0;
    TLine LastLine{};
    bool OutOfMemory = false;
};

// What the drawing keeps from tick to tick: each kind of figure's parts and band cuts, and the
// whole frame's parts and the cuts its next frame is drawn in.
struct TBandCache : TPassCache {
    static constexpr TCachedPass Kind = TCachedPass::Bands;
    std::vector<TGathered<TDisc>> Discs;
    std::vector<TGathered<TLine>> Lines;
    std::vector<std::int32_t> Cuts;
    std::vector<TFramePart> FrameParts;
    std::vector<std::int32_t> FrameCuts; // band b covers the rows [FrameCuts[b], FrameCuts[b + 1])
    std::vector<std::int32_t> BandOfRow;
    std::vector<std::int64_t> WorkOfRow; // by row: the frame's drawing there, for cutting the next
};

void GatherDiscs(TBands<TDisc>& b, int part)
{
    std::vector<TDisc>& discs = b.Begin(part);
    const std::int32_t last = b.First(part + 1);
    for (std::int32_t i = b.First(part); i < last; ++i) {
        if (i + 16 < last)
            PrefetchMembers(b.Agents[i + 16]->X, b.Agents[i + 16]->Color);
        const TAgentFields& a = *b.Agents[i];
        const TDisc& d
            = discs.emplace_back(TDisc{a.X - a.Radius, a.Y - a.Radius, a.X + a.Radius, a.Y + a.Radius, a.Color});
        b.Note(part, std::min(d.Top, d.Bottom), 1);
    }
}

void DrawDiscs(TBands<TDisc>& b, int band)
{
    vcl::TCanvas canvas = b.BandCanvas(band);
    const std::int32_t top = b.Top(band), bottom = b.Top(band + 1);
    canvas.Pen.SetColor(vcl::clGreen);
    for (const TGathered<TDisc>& g : b.Gathered)
        for (const TDisc& d : g.Figures) {
            if (std::max(d.Top, d.Bottom) <= top || std::min(d.Top, d.Bottom) >= bottom)
                continue;
            canvas.Brush.SetColor(d.Color);
            canvas.Ellipse(d.Left, d.Top, d.Right, d.Bottom);
        }
}

void GatherLines(TBands<TLine>& b, int part)
{
    std::vector<TLine>& lines = b.Begin(part);
    const double radius = b.Radius;
    const auto& positions = *b.Positions;
    const std::int32_t rows = positions.Length(), last = b.First(part + 1);
    for (std::int32_t i = b.First(part); i < last; ++i) {
        if (!b.Nearest)
            PrefetchLineEnds(b.Agents, i, last);
        const std::int32_t k = LineEnd(b.Agents, b.Nearest, i, radius, rows);
        if (k < 0)
            continue;
        const TLine& l = lines.emplace_back(TLine{positions[i][0], positions[i][1], positions[k][0], positions[k][1]});
        const std::int64_t dx = std::int64_t{l.X1} - l.X0, dy = std::int64_t{l.Y1} - l.Y0;
        b.Note(part, std::min(l.Y0, l.Y1), std::max(std::llabs(dx), std::llabs(dy)) + 1);
    }
}

void DrawLines(TBands<TLine>& b, int band)
{
    vcl::TCanvas canvas = b.BandCanvas(band);
    const std::int32_t top = b.Top(band), bottom = b.Top(band + 1);
    canvas.Pen.SetColor(vcl::clRed);
    for (const TGathered<TLine>& g : b.Gathered)
        for (const TLine& l : g.Figures) {
            if (std::max(l.Y0, l.Y1) < top || std::min(l.Y0, l.Y1) >= bottom)
                continue;
            canvas.MoveTo(l.X0, l.Y0);
            canvas.LineTo(l.X1, l.Y1);
        }
}

// The two stages over the parts, with the bands cut between them; false, having drawn nothing,
// where there is nothing to split or no memory for the tables.
template <class TFigure>
bool DrawInBands(TBands<TFigure>& b, void (*Gather)(TBands<TFigure>&, int), void (*Draw)(TBands<TFigure>&, int))
{
    if (b.Parts < 2 || b.Bitmap.Height() == 0 || !b.Reserve())
        return false;
    RunParts(*b.Pool, b, b.Parts, Gather);
    b.CutBands();
    RunParts(*b.Pool, b, b.Parts, Draw);
    return true;
}

} // namespace

bool DrawAgentsInBands(TFastPaths& Fast, vcl::TCanvas& Canvas, TAgentSpan Agents)
{
    TBandCache& cache = Fast.Cache<TBandCache>();
    const std::int32_t n = static_cast<std::int32_t>(Agents.size());
    TBands<TDisc> b{Agents.data(), n, Fast.Settings.PartsFor(n, Fast.Settings.DrawParallelFrom), Canvas.Bitmap(),
        cache.Discs, cache.Cuts};
    b.Pool = &Fast.Pool;
    if (!DrawInBands(b, GatherDiscs, DrawDiscs))
        return false;
    // The canvas as the last agent's drawing leaves it.
    Canvas.Pen.SetWidth(1);
    Canvas.Pen.SetColor(vcl::clGreen);
    Canvas.Brush.SetColor(Agents[static_cast<std::size_t>(n) - 1]->Color);
    return true;
}

bool DrawConnectionsInBands(TFastPaths& Fast, vcl::TCanvas& Canvas, TAgentSpan Agents, const TPassNearest* Nearest,
    std::int32_t Radius, const vcl::TDynArray<std::array<std::int32_t, 2>>& Positions)
{
    TBandCache& cache = Fast.Cache<TBandCache>();
    const std::int32_t n = static_cast<std::int32_t>(Agents.size());
    TBands<TLine> b{Agents.data(), n, Fast.Settings.PartsFor(n, Fast.Settings.DrawParallelFrom), Canvas.Bitmap(),
        cache.Lines, cache.Cuts, Radius, &Positions, Nearest, &Fast.Pool};
    if (!DrawInBands(b, GatherLines, DrawLines))
        return false;
    // The canvas as the last line leaves it: the pen red, and the pen at the line's far end.
    for (auto part = cache.Lines.rbegin(); part != cache.Lines.rend(); ++part)
        if (!part->Figures.empty()) {
            Canvas.Pen.SetColor(vcl::clRed);
            Canvas.MoveTo(part->Figures.back().X1, part->Figures.back().Y1);
            break;
        }
    return true;
}

namespace {

// Pictures smaller than this are drawn on one thread.
constexpr std::int64_t FrameParallelFrom = 100000;
// Frames from this size on split whatever the crowd: their copies alone take far longer than
// waking the helpers.
constexpr std::int64_t LargeFrameFrom = 2000000;

// A frame's drawing, in units of about a pixel written: every row's share of the picture's copy
// and of the copy to the window, a disc, a line's pixels and its own steps.
constexpr std::int64_t DiscWork = 16, LineWork = 8;
std::int64_t RowWork(std::int32_t Width)
{
    return Width / 4;
}

struct TFrameWork {
    const TFrameScene& Scene;
    const TFastPaths& Fast;
    TBandCache& Cache;
    std::int32_t N;
    int Parts;

    std::int32_t First(int part) const { return static_cast<std::int32_t>(std::int64_t{N} * part / Parts); }
    std::int32_t Height() const { return Scene.BackBuffer.Height(); }
};

// Adds Figure to the lists of the bands that its rows [Y0, Y1] reach on the bitmap.
template <class TFigure>
void AddToBands(std::vector<std::vector<TFigure>>& ByBand, const std::vector<std::int32_t>& BandOfRow, std::int64_t Y0,
    std::int64_t Y1, const TFigure& Figure)
{
    const std::int64_t h = static_cast<std::int64_t>(BandOfRow.size());
    if (Y1 < 0 || Y0 >= h || Y1 < Y0)
        return;
    const std::int32_t b0 = BandOfRow[static_cast<std::size_t>(std::max<std::int64_t>(Y0, 0))];
    const std::int32_t b1 = BandOfRow[static_cast<std::size_t>(std::min(Y1, h - 1))];
    for (std::int32_t b = b0; b <= b1; ++b)
        ByBand[static_cast<std::size_t>(b)].push_back(Figure);
}

// A part of the list's lines, then its discs, into the bands they reach. Lists outgrowing their
// room take memory here; without it the part says so and the frame is drawn another way.
void GatherFrame(TFrameWork& w, int part)
{
    TFramePart& p = w.Cache.FrameParts[static_cast<std::size_t>(part)];
    const std::vector<std::int32_t>& bandOf = w.Cache.BandOfRow;
    const std::int64_t lastRow = w.Height() - 1;
    for (std::vector<TLine>& l : p.Lines)
        l.clear();
    for (std::vector<TDisc>& d : p.Discs)
        d.clear();
    p.Work.assign(static_cast<std::size_t>(w.Height()), 0);
    p.LineCount = 0;
    p.OutOfMemory = false;
    const auto note = [&](std::int64_t top, std::int64_t work) {
        p.Work[static_cast<std::size_t>(std::clamp<std::int64_t>(top, 0, lastRow))] += work;
    };
    TAgentFields* const* agents = w.Scene.Agents.data();
    const std::int32_t first = w.First(part), last = w.First(part + 1);
    try {
        if (w.Scene.Lines) {
            const double radius = w.Scene.Radius;
            const auto& positions = w.Scene.Positions;
            const std::int32_t rows = positions.Length();
            for (std::int32_t i = first; i < last; ++i) {
                if (!w.Scene.Nearest)
                    PrefetchLineEnds(agents, i, last);
                const std::int32_t k = LineEnd(agents, w.Scene.Nearest, i, radius, rows);
                if (k < 0)
                    continue;
                const TLine l{positions[i][0], positions[i][1], positions[k][0], positions[k][1]};
                ++p.LineCount;
                p.LastLine = l;
                const std::int64_t dx = std::int64_t{l.X1} - l.X0, dy = std::int64_t{l.Y1} - l.Y0;
                note(std::min(l.Y0, l.Y1), std::max(std::llabs(dx), std::llabs(dy)) + LineWork);
                AddToBands(p.Lines, bandOf, std::min(l.Y0, l.Y1), std::max(l.Y0, l.Y1), l);
            }
        }
        for (std::int32_t i = first; i < last; ++i) {
            if (i + 16 < last)
                PrefetchMembers(agents[i + 16]->X, agents[i + 16]->Color);
            const TAgentFields& a = *agents[i];
            const TDisc d{a.X - a.Radius, a.Y - a.Radius, a.X + a.Radius, a.Y + a.Radius, a.Color};
            const std::int64_t top = std::min(d.Top, d.Bottom), end = std::max(d.Top, d.Bottom);
            note(top, DiscWork);
            AddToBands(p.Discs, bandOf, top, end - 1, d);
        }
    } catch (const std::bad_alloc&) {
        p.OutOfMemory = true;
    }
}

// A band's rows of the whole frame: the grid picture with the marked cells, the lines, the discs,
// then the rows' copy to the window.
void DrawFrameBand(TFrameWork& w, int band)
{
    const std::int32_t top = w.Cache.FrameCuts[static_cast<std::size_t>(band)];
    const std::int32_t bottom = w.Cache.FrameCuts[static_cast<std::size_t>(band) + 1];
    if (top >= bottom)
        return;
    vcl::TBitmap& bitmap = w.Scene.BackBuffer;
    PaintCellsOnRows(w.Fast, bitmap, top, bottom);
    vcl::TCanvas canvas(bitmap);
    canvas.SetRows(top, bottom);
    canvas.Pen.SetColor(vcl::clRed);
    for (int part = 0; part < w.Parts; ++part)
        for (const TLine& l :
            w.Cache.FrameParts[static_cast<std::size_t>(part)].Lines[static_cast<std::size_t>(band)]) {
            canvas.MoveTo(l.X0, l.Y0);
            canvas.LineTo(l.X1, l.Y1);
        }
    canvas.Pen.SetColor(vcl::clGreen);
    for (int part = 0; part < w.Parts; ++part)
        for (const TDisc& d :
            w.Cache.FrameParts[static_cast<std::size_t>(part)].Discs[static_cast<std::size_t>(band)]) {
            canvas.Brush.SetColor(d.Color);
            canvas.Ellipse(d.Left, d.Top, d.Right, d.Bottom);
        }
    const std::size_t width = static_cast<std::size_t>(bitmap.Width());
    std::copy_n(bitmap.ScanLine(top), width * static_cast<std::size_t>(bottom - top), w.Scene.Shown.ScanLine(top));
}

// The bands' rows for Parts bands, cut where each gets about an equal share of the work by row
// (by row of equal work when there is none), and each row's band.
void CutFrame(TBandCache& c, int Parts, std::int32_t Height, std::int32_t Width, bool FromWork)
{
    // Each row's work summed once over the parts of the list.
    c.WorkOfRow.assign(static_cast<std::size_t>(Height), RowWork(Width) + 1);
    if (FromWork)
        for (int part = 0; part < Parts; ++part) {
            const std::vector<std::int64_t>& work = c.FrameParts[static_cast<std::size_t>(part)].Work;
            for (std::int32_t y = 0; y < Height; ++y)
                c.WorkOfRow[static_cast<std::size_t>(y)] += work[static_cast<std::size_t>(y)];
        }
    std::int64_t total = 0;
    for (const std::int64_t work : c.WorkOfRow)
        total += work;
    c.FrameCuts.assign(1, 0);
    std::int64_t done = 0;
    for (std::int32_t y = 0; y < Height && static_cast<int>(c.FrameCuts.size()) < Parts; ++y) {
        done += c.WorkOfRow[static_cast<std::size_t>(y)];
        while (static_cast<int>(c.FrameCuts.size()) < Parts
            && done * Parts >= total * static_cast<std::int64_t>(c.FrameCuts.size()))
            c.FrameCuts.push_back(y + 1);
    }
    while (static_cast<int>(c.FrameCuts.size()) <= Parts)
        c.FrameCuts.push_back(Height);
}

void MarkBandRows(TBandCache& c, int Parts)
{
    for (int b = 0; b < Parts; ++b)
        std::fill(c.BandOfRow.begin() + c.FrameCuts[static_cast<std::size_t>(b)],
            c.BandOfRow.begin() + c.FrameCuts[static_cast<std::size_t>(b) + 1], b);
}

} // namespace

bool DrawFrameInBands(TFastPaths& Fast, const TFrameScene& Scene)
{
    vcl::TBitmap& bitmap = Scene.BackBuffer;
    const std::int32_t width = bitmap.Width(), height = bitmap.Height();
    const std::int32_t n = static_cast<std::int32_t>(Scene.Agents.size());
    if (height <= 0 || width <= 0 || Scene.Shown.Width() != width || Scene.Shown.Height() != height)
        return false;
    // A small scene leaves the helpers asleep: it is drawn on one thread unless its picture alone
    // is large. Split with the figures, the helpers watch on through the tick's other stages.
    const std::int64_t pixels = std::int64_t{width} * height;
    const bool large = n >= Fast.Settings.DrawParallelFrom && pixels >= FrameParallelFrom;
    const int parts = large || pixels >= LargeFrameFrom ? std::clamp(Fast.Settings.Threads, 1, height) : 1;
    if (parts < 2 || !PrepareCellsPicture(Fast, bitmap.Canvas, &bitmap, Scene.Cells))
        return false;
    TBandCache& cache = Fast.Cache<TBandCache>();
    // The tables, made here so that only lists outgrowing their room take memory on the threads.
    const bool cutsKept = cache.FrameCuts.size() == static_cast<std::size_t>(parts) + 1
        && cache.FrameCuts.back() == height && cache.BandOfRow.size() == static_cast<std::size_t>(height);
    try {
        cache.FrameParts.resize(static_cast<std::size_t>(parts));
        for (TFramePart& p : cache.FrameParts) {
            p.Lines.resize(static_cast<std::size_t>(parts));
            p.Discs.resize(static_cast<std::size_t>(parts));
            p.Work.reserve(static_cast<std::size_t>(height));
        }
        cache.FrameCuts.reserve(static_cast<std::size_t>(parts) + 1);
        cache.BandOfRow.resize(static_cast<std::size_t>(height));
        cache.WorkOfRow.reserve(static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The bands are cut by the work of the frame before; where they lie changes no pixel.
    if (!cutsKept) {
        CutFrame(cache, parts, height, width, false);
        MarkBandRows(cache, parts);
    }
    TFrameWork work{Scene, Fast, cache, n, parts};
    const TWatchAfter after = large ? TWatchAfter::Long : TWatchAfter::Short;
    RunParts(Fast.Pool, work, parts, GatherFrame, after);
    for (const TFramePart& p : cache.FrameParts)
        if (p.OutOfMemory)
            return false; // nothing drawn yet
    TakeCellMarks(Fast, bitmap.Canvas, Scene.Cells, Scene.CellMarks);
    RunParts(Fast.Pool, work, parts, DrawFrameBand, after);

    // The canvas as the drawing leaves it: the last line's pen, then the last disc's.
    vcl::TCanvas& canvas = bitmap.Canvas;
    for (auto p = cache.FrameParts.rbegin(); Scene.Lines && p != cache.FrameParts.rend(); ++p)
        if (p->LineCount > 0) {
            canvas.Pen.SetColor(vcl::clRed);
            canvas.MoveTo(p->LastLine.X1, p->LastLine.Y1);
            break;
        }
    if (n > 0) {
        canvas.Pen.SetWidth(1);
        canvas.Pen.SetColor(vcl::clGreen);
        canvas.Brush.SetColor(Scene.Agents[static_cast<std::size_t>(n) - 1]->Color);
    }
    CutFrame(cache, parts, height, width, true);
    MarkBandRows(cache, parts);
    return true;
}
