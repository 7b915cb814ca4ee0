// The grid passes on their fast paths: marking in whole numbers and from one read of each cell, drawing from the
// prepared picture.
#include "fast/gridpasses.h"

#include "fast/gridpicture.h"
#include "fast/threadpool.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// RoundHalfEven((v - 5) / 10) in whole numbers. The quotient is a tie only when the remainder is
// exactly 5, and then the double holds the tie exactly; any other remainder lies a tenth or more
// from the tie, far beyond the division's rounding. So the result is the same, without the
// division and the rounding call.
inline std::int64_t NearestCellIndex(std::int64_t v)
{
    const std::int64_t t = v - 5;
    std::int64_t q = t / 10, r = t % 10;
    if (r < 0) {
        q -= 1;
        r += 10;
    }
    return q + ((r > 5 || (r == 5 && (q & 1) != 0)) ? 1 : 0);
}

vcl::TColor MarkColor(std::int32_t mark)
{
    return mark == 1 ? 0x00FFA57D : mark == 10 ? 0xFF0000 : 0;
}

// The marked cells of a frame, by their row-major number, with their fill.
struct TMarkedCell {
    std::size_t Cell;
    vcl::TPixel Fill;
};

// What the grid passes keep from tick to tick.
struct TGridCache : TPassCache {
    static constexpr TCachedPass Kind = TCachedPass::Grid;
    // Which cells hold an agent, read once from their States for the 3 by 3 counts; row-major.
    std::vector<std::uint8_t> Occupied;
    // By part of the agent list: the cells its agents are in, row-major.
    std::vector<std::vector<std::uint8_t>> PartOccupied;
    // The unmarked grid as DrawCells draws it into the BackBuffer.
    TGridImage GridImage;
    // The marked cells of the frame.
    std::vector<TMarkedCell> Marked;
};

// Pictures smaller than this are copied on one thread.
constexpr std::int64_t PictureParallelFrom = 100000;
// Pictures from this size on split whatever the crowd: their copy alone takes far longer than
// waking the helpers.
constexpr std::int64_t LargePictureFrom = 2000000;

// The picture and the marked cells' fills, band by band of rows.
struct TPicturePaint {
    vcl::TBitmap& Bitmap;
    int Parts;
    const TFastPaths& Fast;
};

void PaintBand(TPicturePaint& p, int band)
{
    const std::int32_t h = p.Bitmap.Height();
    const std::int32_t top = static_cast<std::int32_t>(std::int64_t{h} * band / p.Parts),
                       bottom = static_cast<std::int32_t>(std::int64_t{h} * (band + 1) / p.Parts);
    PaintCellsOnRows(p.Fast, p.Bitmap, top, bottom);
}

} // namespace

namespace {

// Each part of the agent list notes the cells its agents are in, in its own row-major table; a
// cell any part noted is then marked. Every occupied cell gets the same mark whichever agent
// comes first, so the order the literal loop marks them in does not show.
struct TMarking {
    TAgentFields* const* Agents;
    std::int32_t N, Rows, Columns;
    int Parts;
    std::vector<std::vector<std::uint8_t>>& PartOccupied;
    const TCellGrid& Cells;
};

void NoteOccupiedPart(TMarking& m, int part)
{
    std::vector<std::uint8_t>& occupied = m.PartOccupied[static_cast<std::size_t>(part)];
    std::fill(occupied.begin(), occupied.end(), std::uint8_t{0});
    const std::int32_t first = static_cast<std::int32_t>(std::int64_t{m.N} * part / m.Parts),
                       last = static_cast<std::int32_t>(std::int64_t{m.N} * (part + 1) / m.Parts);
    for (std::int32_t i = first; i < last; ++i) {
        if (i + 16 < last)
            __builtin_prefetch(m.Agents[i + 16]);
        const TAgentFields* a = m.Agents[i];
        const std::int64_t column = NearestCellIndex(a->X);
        const std::int64_t row = NearestCellIndex(a->Y);
        if (column >= 0 && column < m.Columns && row >= 0 && row < m.Rows)
            occupied[static_cast<std::size_t>(row * m.Columns + column)] = 1;
    }
}

// Then the cells, in as many parts of the grid: those any part of the list noted are marked.
void MarkNotedPart(TMarking& m, int part)
{
    const std::size_t cells = m.Cells.Count();
    const std::size_t first = cells * static_cast<std::size_t>(part) / static_cast<std::size_t>(m.Parts),
                      last = cells * static_cast<std::size_t>(part + 1) / static_cast<std::size_t>(m.Parts);
    for (std::size_t cell = first; cell < last; ++cell) {
        bool occupied = false;
        for (int p = 0; p < m.Parts; ++p)
            occupied |= m.PartOccupied[static_cast<std::size_t>(p)][cell] != 0;
        if (occupied)
            m.Cells.Cells[cell]->FState = 10;
    }
}

// The tables for Parts parts of a grid of Cells cells; false, and one part only, without the memory.
bool PrepareOccupied(std::vector<std::vector<std::uint8_t>>& PartOccupied, int Parts, std::size_t Cells)
{
    try {
        if (PartOccupied.size() < static_cast<std::size_t>(Parts))
            PartOccupied.resize(static_cast<std::size_t>(Parts));
        for (int p = 0; p < Parts; ++p)
            PartOccupied[static_cast<std::size_t>(p)].resize(Cells);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

bool MarkOccupiedCellsInWholeNumbers(TFastPaths& Fast, TAgentSpan Agents, const TCellGrid& Cells)
{
    TGridCache& cache = Fast.Cache<TGridCache>();
    const std::int32_t rows = Cells.Rows, columns = Cells.Columns;
    const std::int32_t n = static_cast<std::int32_t>(Agents.size());
    const int parts = Fast.Settings.PartsFor(n, Fast.Settings.MarkParallelFrom);
    if (parts > 1 && PrepareOccupied(cache.PartOccupied, parts, Cells.Count())) {
        TMarking m{Agents.data(), n, rows, columns, parts, cache.PartOccupied, Cells};
        RunParts(Fast.Pool, m, parts, NoteOccupiedPart);
        RunParts(Fast.Pool, m, parts, MarkNotedPart);
        return true;
    }
    for (const TAgentFields* a : Agents) {
        const std::int64_t column = NearestCellIndex(a->X);
        const std::int64_t row = NearestCellIndex(a->Y);
        if (column >= 0 && column < columns && row >= 0 && row < rows)
            Cells.At(static_cast<std::int32_t>(row), static_cast<std::int32_t>(column)).FState = 10;
    }
    return true;
}

bool MarkSurroundingsFromOneRead(TFastPaths& Fast, const TCellGrid& Cells,
    vcl::TDynArray<vcl::TDynArray<std::int32_t>>& CellMarks)
{
    const std::int32_t rows = Cells.Rows, columns = Cells.Columns;
    if (rows < 3 || columns < 3)
        return false;
    std::vector<std::uint8_t>& occupied = Fast.Cache<TGridCache>().Occupied;
    const std::size_t cols = static_cast<std::size_t>(columns);
    occupied.resize(Cells.Count());
    for (std::size_t cell = 0; cell < Cells.Count(); ++cell)
        occupied[cell] = Cells.Cells[cell]->FState == 10;
    for (std::int32_t r = 1; r + 1 < rows; ++r) {
        const std::uint8_t* above = &occupied[static_cast<std::size_t>(r - 1) * cols];
        const std::uint8_t* here = above + cols;
        const std::uint8_t* below = here + cols;
        std::int32_t* marks = CellMarks[r].data();
        for (std::size_t c = 1; c + 1 < cols; ++c) {
            if (here[c])
                marks[c] = 10;
            else if (above[c - 1] | above[c] | above[c + 1] | here[c - 1] | here[c + 1] | below[c - 1] | below[c]
                | below[c + 1])
                marks[c] = 1;
        }
    }
    return true;
}

bool PrepareCellsPicture(TFastPaths& Fast, const vcl::TCanvas& Canvas, vcl::TBitmap* BackBuffer, const TCellGrid& Cells)
{
    return BackBuffer && &Canvas == &BackBuffer->Canvas
        && Fast.Cache<TGridCache>().GridImage.Prepare(BackBuffer->Width(), BackBuffer->Height(), Canvas.Pen.Width(),
            Cells);
}

void TakeCellMarks(TFastPaths& Fast, vcl::TCanvas& Canvas, const TCellGrid& Cells,
    vcl::TDynArray<vcl::TDynArray<std::int32_t>>& CellMarks)
{
    TGridCache& cache = Fast.Cache<TGridCache>();
    // The prepared picture is the clearing rectangle and every cell drawn unmarked; only the
    // marked cells' fills differ from it. The cells and the canvas end as the drawing leaves them.
    Canvas.Brush.SetColor(vcl::clBlack);
    Canvas.Pen.SetColor(vcl::clGreen);
    // Room for every cell to be marked, made with the picture: the frames after it need no memory.
    cache.Marked.reserve(Cells.Count());
    cache.Marked.clear();
    std::size_t k = 0; // the cell's row-major number in the picture
    for (std::int32_t i = 0; i < Cells.Rows; ++i) {
        std::int32_t* marks = CellMarks[i].data();
        for (std::int32_t j = 0; j < Cells.Columns; ++j, ++k) {
            TCellFields* c = Cells.Cells[k];
            const vcl::TColor fill = MarkColor(marks[j]);
            c->FFillColor = fill;
            if (fill != 0)
                cache.Marked.push_back({k, vcl::ColorToPixel(fill)});
            marks[j] = 0;
            c->FState = 0;
        }
    }
    if (Cells.Count() > 0) { // the last cell's drawing is what the canvas keeps
        Canvas.Pen.SetWidth(1);
        Canvas.Brush.SetColor(Cells.Cells[Cells.Count() - 1]->FFillColor);
    }
}

void PaintCellsOnRows(const TFastPaths& Fast, vcl::TBitmap& Bitmap, std::int32_t Top, std::int32_t Bottom)
{
    const TGridCache* cache = Fast.FindCache<TGridCache>();
    if (!cache)
        return;
    cache->GridImage.CopyTo(Bitmap, Top, Bottom);
    for (const TMarkedCell& m : cache->Marked)
        cache->GridImage.FillCell(Bitmap, m.Cell, m.Fill, Top, Bottom);
}

bool DrawCellsFromPreparedPicture(TFastPaths& Fast, vcl::TCanvas& Canvas, vcl::TBitmap* BackBuffer,
    const TCellGrid& Cells, vcl::TDynArray<vcl::TDynArray<std::int32_t>>& CellMarks, std::int32_t Agents)
{
    if (!PrepareCellsPicture(Fast, Canvas, BackBuffer, Cells))
        return false;
    TakeCellMarks(Fast, Canvas, Cells, CellMarks);
    // Each marked cell's visible fill is its own, so the bands may paint them in any order.
    const std::int64_t pixels = std::int64_t{BackBuffer->Width()} * BackBuffer->Height();
    // A small scene leaves the helpers asleep: its figures are drawn on one thread, and so is its
    // picture unless it is large. Split with the figures, the helpers watch on for their stages.
    const bool withFigures = Agents >= Fast.Settings.DrawParallelFrom && pixels >= PictureParallelFrom;
    const bool split = withFigures || pixels >= LargePictureFrom;
    const int parts = split ? std::clamp(Fast.Settings.Threads, 1, BackBuffer->Height()) : 1;
    TPicturePaint paint{*BackBuffer, parts, Fast};
    RunParts(Fast.Pool, paint, paint.Parts, PaintBand, withFigures ? TWatchAfter::Long : TWatchAfter::Short);
    return true;
}
