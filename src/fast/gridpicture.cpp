// The prepared grid picture: drawn once the way the grid drawing draws it, with each cell's visible fill found by
// drawing the cells in numbered colours.
#include "fast/gridpicture.h"

#include <algorithm>

namespace {

// Cell k is drawn filled with colour k + 1, stepping over green, the outline's colour; 0 is the
// clearing rectangle's inside.
constexpr vcl::TColor CodeOf(std::size_t k)
{
    // Skipping clGreen keeps codes and outline apart: with g the value of clGreen, cell g - 2 gets
    // code g - 1 and cell g - 1 gets g + 1.
    const vcl::TColor c = static_cast<vcl::TColor>(k + 1);
    return c < vcl::clGreen ? c : c + 1;
}

constexpr std::int64_t NoCell = -1;

// Inverse of CodeOf. Codes above green were shifted up by one, so they give back 2 instead of 1:
// code g + 1 returns cell g - 1.
std::int64_t CellOfCode(vcl::TColor c)
{
    if (c == 0 || c == vcl::clGreen)
        return NoCell;
    return c < vcl::clGreen ? static_cast<std::int64_t>(c) - 1 : static_cast<std::int64_t>(c) - 2;
}

// The grid drawing's figures with every cell filled by fill(k).
template <class Fill>
void DrawGrid(vcl::TBitmap& bitmap, std::int32_t clearPenWidth, const TCellGrid& cells, Fill fill)
{
    vcl::TCanvas& canvas = bitmap.Canvas;
    canvas.Pen.SetWidth(clearPenWidth);
    canvas.Pen.SetColor(vcl::clGreen);
    // The index -1, which no cell has, asks fill for the clearing rectangle's colour.
    canvas.Brush.SetColor(fill(static_cast<std::size_t>(-1)));
    canvas.Rectangle(0, 0, bitmap.Width(), bitmap.Height());
    // The order matters: where cells overlap, the later one overwrites the earlier, and the owner
    // picture relies on the same overwriting.
    for (std::size_t k = 0; k < cells.Count(); ++k) {
        const TCellFields* c = cells.Cells[k];
        // As the cell's drawing does: pen width 1, green outline, the fill inside.
        canvas.Pen.SetWidth(1);
        canvas.Pen.SetColor(vcl::clGreen);
        canvas.Brush.SetColor(fill(k));
        canvas.Rectangle(c->FPositionX - c->FSize, c->FPositionY - c->FSize, c->FPositionX + c->FSize,
            c->FPositionY + c->FSize);
    }
}

} // namespace

// Compares every cell's geometry, so a moved or resized cell forces a rebuild. A picture never
// prepared fails on the empty FGeometry.
bool TGridImage::Matches(std::int32_t Width, std::int32_t Height, std::int32_t ClearPenWidth,
    const TCellGrid& Cells) const
{
    if (Width != FWidth || Height != FHeight || ClearPenWidth != FPenWidth || FGeometry.size() < 2)
        return false;
    if (FGeometry[0] != Cells.Rows || FGeometry[1] != Cells.Columns)
        return false;
    // Two header entries come first, then three per cell: cell 4 is at 14, 15 and 16.
    std::size_t g = 2;
    for (std::size_t k = 0; k < Cells.Count(); ++k, g += 3) {
        const TCellFields* c = Cells.Cells[k];
        if (FGeometry[g] != c->FPositionX || FGeometry[g + 1] != c->FPositionY || FGeometry[g + 2] != c->FSize)
            return false;
    }
    return true;
}

bool TGridImage::Prepare(std::int32_t Width, std::int32_t Height, std::int32_t ClearPenWidth, const TCellGrid& Cells)
{
    if (Matches(Width, Height, ClearPenWidth, Cells))
        return true;
    const std::size_t count = Cells.Count();
    // Keeps the codes within 24 bits: the largest accepted count, 0xFFFFFC, gives its last cell
    // code 0xFFFFFD. Refusing here leaves the earlier picture and its key untouched.
    if (count >= 0xFFFFFFu - 2)
        return false;

    FGeometry.clear();
    FGeometry.push_back(Cells.Rows);
    FGeometry.push_back(Cells.Columns);
    for (std::size_t k = 0; k < count; ++k) {
        const TCellFields* c = Cells.Cells[k];
        FGeometry.push_back(c->FPositionX);
        FGeometry.push_back(c->FPositionY);
        FGeometry.push_back(c->FSize);
    }

    vcl::TBitmap picture;
    picture.SetSize(Width, Height);
    DrawGrid(picture, ClearPenWidth, Cells, [](std::size_t) { return vcl::clBlack; });
    FPicture = picture.PixelData();

    vcl::TBitmap owners;
    owners.SetSize(Width, Height);
    // The same figures in the same order put outlines and overlaps on the same pixels as in the
    // black picture, so a span found here is valid there.
    DrawGrid(owners, ClearPenWidth, Cells,
        [](std::size_t k) { return k == static_cast<std::size_t>(-1) ? 0 : CodeOf(k); });

    // Runs of one owner along each row, bucketed by cell.
    std::vector<TSpan> runs;
    std::vector<std::int64_t> runCell;
    FSpanStart.assign(count + 1, 0);
    for (std::int32_t y = 0; y < Height; ++y) {
        const vcl::TPixel* line = owners.ScanLine(y);
        std::int32_t x = 0;
        while (x < Width) {
            const std::int64_t cell = CellOfCode(vcl::PixelToColor(line[x]));
            std::int32_t end = x + 1;
            // A run ends at any change of pixel, so a fill interrupted by another cell's outline
            // gives several spans on one row.
            while (end < Width && line[end] == line[x])
                ++end;
            if (cell != NoCell) {
                runs.push_back({y, x, end});
                runCell.push_back(cell);
                // Counted one place up, so that the running sum turns counts into starts: 2, 0 and
                // 3 spans become 0, 2, 2, 5, and the cell without spans gets an empty range.
                ++FSpanStart[static_cast<std::size_t>(cell) + 1];
            }
            x = end;
        }
    }
    for (std::size_t k = 0; k < count; ++k)
        FSpanStart[k + 1] += FSpanStart[k];
    FSpans.assign(runs.size(), TSpan{});
    // A moving copy of the starts; FSpanStart itself must stay unchanged for FillCell.
    std::vector<std::int32_t> fill(FSpanStart.begin(), FSpanStart.end() - 1);
    for (std::size_t r = 0; r < runs.size(); ++r)
        FSpans[static_cast<std::size_t>(fill[static_cast<std::size_t>(runCell[r])]++)] = runs[r];

    FWidth = Width;
    FHeight = Height;
    FPenWidth = ClearPenWidth;
    return true;
}

void TGridImage::CopyTo(vcl::TBitmap& Bitmap, std::int32_t Top, std::int32_t Bottom) const
{
    if (Top >= Bottom || FPicture.empty())
        return;
    const std::size_t width = static_cast<std::size_t>(FWidth);
    // One copy covers all the rows, which requires Bitmap to have the prepared width and its rows
    // to follow one another in memory from Top on.
    std::copy(FPicture.begin() + static_cast<std::ptrdiff_t>(width * static_cast<std::size_t>(Top)),
        FPicture.begin() + static_cast<std::ptrdiff_t>(width * static_cast<std::size_t>(Bottom)), Bitmap.ScanLine(Top));
}

void TGridImage::FillCell(vcl::TBitmap& Bitmap, std::size_t Cell, vcl::TPixel Pixel, std::int32_t Top,
    std::int32_t Bottom) const
{
    // Cell must be below the prepared count. Each pixel has one owner, so spans of different cells
    // never overlap and marked cells can be filled in any order.
    for (std::int32_t s = FSpanStart[Cell]; s < FSpanStart[Cell + 1]; ++s) {
        const TSpan& span = FSpans[static_cast<std::size_t>(s)];
        if (span.Y >= Top && span.Y < Bottom)
            std::fill(Bitmap.ScanLine(span.Y) + span.X0, Bitmap.ScanLine(span.Y) + span.X1, Pixel);
    }
}

std::size_t TGridImage::Bytes() const
{
    // Counts capacity, which is the memory held, and may exceed what the current grid uses.
    return FGeometry.capacity() * sizeof(std::int32_t) + FPicture.capacity() * sizeof(vcl::TPixel)
        + FSpanStart.capacity() * sizeof(std::int32_t) + FSpans.capacity() * sizeof(TSpan);
}
