// The grid passes on their fast paths: marking in whole numbers and from one read of each cell, drawing from the
// prepared picture.
#include "fastgrid.h"

#include "framecache.h"
#include "neighborgrid.h"
#include "threadpool.h"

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

// Which cells hold an agent, read once from their States for the 3 by 3 counts; row-major.
std::vector<std::uint8_t> Occupied;

// The unmarked grid as DrawCells draws it into the BackBuffer.
TGridImage GridImage;

vcl::TColor MarkColor(std::int32_t mark)
{
    return mark == 1 ? 0x00FFA57D : mark == 10 ? 0xFF0000 : 0;
}

// The marked cells of a frame, by their row-major number, with their fill.
struct TMarkedCell {
    std::size_t Cell;
    vcl::TPixel Fill;
};
std::vector<TMarkedCell> Marked;

// Pictures smaller than this are copied on one thread.
constexpr std::int64_t PictureParallelFrom = 100000;

// The picture and the marked cells' fills, band by band of rows.
struct TPicturePaint {
    vcl::TBitmap& Bitmap;
    int Parts;
};

void PaintBand(TPicturePaint& p, int band)
{
    const std::int32_t h = p.Bitmap.Height();
    const std::int32_t top = static_cast<std::int32_t>(std::int64_t{h} * band / p.Parts),
                       bottom = static_cast<std::int32_t>(std::int64_t{h} * (band + 1) / p.Parts);
    GridImage.CopyTo(p.Bitmap, top, bottom);
    for (const TMarkedCell& m : Marked)
        GridImage.FillCell(p.Bitmap, m.Cell, m.Fill, top, bottom);
}

} // namespace

namespace {

// Each part of the agent list notes the cells its agents are in, in its own row-major table; a
// cell any part noted is then marked. Every occupied cell gets the same mark whichever agent
// comes first, so the order the literal loop marks them in does not show.
struct TMarking {
    TAgent* const* Agents;
    std::int32_t N, Rows, Columns;
    int Parts;
};
std::vector<std::vector<std::uint8_t>> PartOccupied;

void NoteOccupiedPart(TMarking& m, int part)
{
    std::vector<std::uint8_t>& occupied = PartOccupied[static_cast<std::size_t>(part)];
    std::fill(occupied.begin(), occupied.end(), std::uint8_t{0});
    const std::int32_t first = static_cast<std::int32_t>(std::int64_t{m.N} * part / m.Parts),
                       last = static_cast<std::int32_t>(std::int64_t{m.N} * (part + 1) / m.Parts);
    for (std::int32_t i = first; i < last; ++i) {
        if (i + 16 < last)
            __builtin_prefetch(m.Agents[i + 16]);
        const TAgent* a = m.Agents[i];
        const std::int64_t column = NearestCellIndex(a->X);
        const std::int64_t row = NearestCellIndex(a->Y);
        if (column >= 0 && column < m.Columns && row >= 0 && row < m.Rows)
            occupied[static_cast<std::size_t>(row * m.Columns + column)] = 1;
    }
}

// The tables for Parts parts of a grid of Cells cells; false, and one part only, without the memory.
bool PrepareOccupied(int Parts, std::size_t Cells)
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

int MarkParallelFrom = 4000;

bool MarkOccupiedCellsInWholeNumbers(const vcl::TObjectList<TAgent>& Agents,
    vcl::TDynArray<vcl::TDynArray<TCell*>>& Cells)
{
    const std::int32_t rows = Cells.Length(), columns = rows > 0 ? Cells[0].Length() : 0;
    const std::int32_t n = Agents.Count();
    const int parts = n >= MarkParallelFrom ? std::clamp(NeighborThreads, 1, n) : 1;
    if (parts > 1 && PrepareOccupied(parts, static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns))) {
        TMarking m{Agents.Data(), n, rows, columns, parts};
        RunParts(m, parts, NoteOccupiedPart);
        for (std::int32_t r = 0; r < rows; ++r)
            for (std::int32_t c = 0; c < columns; ++c) {
                const std::size_t cell
                    = static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c);
                bool occupied = false;
                for (int p = 0; p < parts; ++p)
                    occupied |= PartOccupied[static_cast<std::size_t>(p)][cell] != 0;
                if (occupied)
                    Cells[r][c]->SetState(10);
            }
        return true;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const TAgent* a = Agents[i];
        const std::int64_t column = NearestCellIndex(a->X);
        const std::int64_t row = NearestCellIndex(a->Y);
        if (column >= 0 && column < columns && row >= 0 && row < rows)
            Cells[row][column]->SetState(10);
    }
    return true;
}

bool MarkSurroundingsFromOneRead(const vcl::TDynArray<vcl::TDynArray<TCell*>>& Cells,
    vcl::TDynArray<vcl::TDynArray<std::int32_t>>& CellMarks)
{
    const std::int32_t rows = Cells.Length(), columns = rows > 0 ? Cells[0].Length() : 0;
    if (rows < 3 || columns < 3)
        return false;
    const std::size_t cols = static_cast<std::size_t>(columns);
    Occupied.resize(static_cast<std::size_t>(rows) * cols);
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < columns; ++c)
            Occupied[static_cast<std::size_t>(r) * cols + static_cast<std::size_t>(c)] = Cells[r][c]->State() == 10;
    for (std::int32_t r = 1; r + 1 < rows; ++r) {
        const std::uint8_t* above = &Occupied[static_cast<std::size_t>(r - 1) * cols];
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

bool DrawCellsFromPreparedPicture(vcl::TCanvas& Canvas, vcl::TBitmap* BackBuffer,
    vcl::TDynArray<vcl::TDynArray<TCell*>>& Cells, vcl::TDynArray<vcl::TDynArray<std::int32_t>>& CellMarks)
{
    if (!BackBuffer || &Canvas != &BackBuffer->Canvas
        || !GridImage.Prepare(BackBuffer->Width(), BackBuffer->Height(), Canvas.Pen.Width(), Cells))
        return false;
    // The prepared picture is the clearing rectangle and every cell drawn unmarked; only the
    // marked cells' fills differ from it. The cells and the canvas end as the drawing leaves them.
    Canvas.Brush.SetColor(vcl::clBlack);
    Canvas.Pen.SetColor(vcl::clGreen);
    const TCell* last = nullptr;
    // Room for every cell to be marked, made with the picture: the frames after it need no memory.
    std::size_t cells = 0;
    for (const auto& row : Cells)
        cells += row.size();
    Marked.reserve(cells);
    Marked.clear();
    std::size_t k = 0; // the cell's row-major number in the picture
    for (std::int32_t i = 0; i < Cells.Length(); ++i) {
        vcl::TDynArray<TCell*>& cells = Cells[i];
        std::int32_t* marks = CellMarks[i].data();
        for (std::int32_t j = 0; j < cells.Length(); ++j, ++k) {
            TCell* c = cells[j];
            const vcl::TColor fill = MarkColor(marks[j]);
            c->SetFillColor(fill);
            if (fill != 0)
                Marked.push_back({k, vcl::ColorToPixel(fill)});
            marks[j] = 0;
            c->SetState(0);
            last = c;
        }
    }
    // Each marked cell's visible fill is its own, so the bands may paint them in any order.
    const std::int64_t pixels = std::int64_t{BackBuffer->Width()} * BackBuffer->Height();
    TPicturePaint paint{*BackBuffer,
        pixels >= PictureParallelFrom ? std::clamp(NeighborThreads, 1, BackBuffer->Height()) : 1};
    // Split at any number of agents, unlike the tick's other stages: Short.
    RunParts(paint, paint.Parts, PaintBand, TWatchAfter::Short);
    if (last) { // the last cell's drawing is what the canvas keeps
        Canvas.Pen.SetWidth(1);
        Canvas.Brush.SetColor(last->FillColor());
    }
    return true;
}
