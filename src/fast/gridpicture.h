// The cell grid's unmarked picture, prepared once, with the pixels each cell's fill still shows in it.
#pragma once

#include "fast/fields.h"
#include "vcl/dynarray.h"
#include "vcl/graphics.h"

#include <cstdint>
#include <vector>

// Stands in for the grid drawing: the clearing rectangle and every cell drawn in row-major order
// with a black fill give one picture for a given bitmap size, pen width and cell geometry. A
// marked cell differs from it only in the part of its fill that no later cell covers, so a frame
// is that picture plus those parts filled in the marked cells' colours.
class TGridImage {
public:
    // Rebuilds the picture and the cells' visible fills unless they were made for this bitmap
    // size, clearing pen width and cell geometry. Returns false for a grid too large to number
    // the cells in a picture (more than 16 million cells).
    bool Prepare(std::int32_t Width, std::int32_t Height, std::int32_t ClearPenWidth, const TCellGrid& Cells);

    // Copies the rows [Top, Bottom) of the unmarked picture into bitmap, which has the prepared size.
    void CopyTo(vcl::TBitmap& Bitmap, std::int32_t Top, std::int32_t Bottom) const;

    // Paints the visible fill of the cell at row-major position Cell, on the rows [Top, Bottom).
    void FillCell(vcl::TBitmap& Bitmap, std::size_t Cell, vcl::TPixel Pixel, std::int32_t Top,
        std::int32_t Bottom) const;

    std::size_t Bytes() const;

private:
    struct TSpan {
        std::int32_t Y, X0, X1; // [X0, X1) on row Y
    };

    bool Matches(std::int32_t Width, std::int32_t Height, std::int32_t ClearPenWidth, const TCellGrid& Cells) const;

    std::int32_t FWidth = -1, FHeight = -1, FPenWidth = -1;
    std::vector<std::int32_t> FGeometry; // rows, columns, then PositionX, PositionY, Size per cell, row-major
    std::vector<vcl::TPixel> FPicture;
    std::vector<std::int32_t> FSpanStart; // per cell, into FSpans; one more entry than cells
    std::vector<TSpan> FSpans;
};
