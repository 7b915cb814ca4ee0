// The grid passes on their fast paths: the same marks, cells and pixels as the window's literal methods, sooner.
#pragma once

#include "fast/fastpaths.h"
#include "vcl/dynarray.h"
#include "vcl/graphics.h"

#include <cstdint>

// Each function does what the window's method of the same name does, for the tables given, and
// returns true; it returns false, having changed nothing, where it does not apply, and the
// method then runs its own steps.

// MarkOccupiedCells with the nearest cell found in whole numbers instead of a division and a
// rounding, from the run's MarkParallelFrom agents on over parts of the list. Applies always.
bool MarkOccupiedCellsInWholeNumbers(TFastPaths& Fast, TAgentSpan Agents, const TCellGrid& Cells);

// MarkSurroundings, with MarkCell's 3 by 3 count for every interior cell taken from one read of
// each cell's State. Does not apply to a grid without interior cells, where there is nothing to mark.
bool MarkSurroundingsFromOneRead(TFastPaths& Fast, const TCellGrid& Cells,
    vcl::TDynArray<vcl::TDynArray<std::int32_t>>& CellMarks);

// DrawCells from the prepared grid picture: a copy of it, and only the marked cells' visible fills
// painted over. Applies to BackBuffer's own canvas, for a grid of fewer than 16 million cells. The
// bands of the picture split over the threads where the frame's figures split (from the run's
// DrawParallelFrom of Agents on) or where the picture is large enough to pay for waking them alone.
bool DrawCellsFromPreparedPicture(TFastPaths& Fast, vcl::TCanvas& Canvas, vcl::TBitmap* BackBuffer,
    const TCellGrid& Cells, vcl::TDynArray<vcl::TDynArray<std::int32_t>>& CellMarks, std::int32_t Agents);

// DrawCellsFromPreparedPicture in steps, for a frame drawn band by band. PrepareCellsPicture makes
// the picture for BackBuffer and tells whether the drawing applies, changing nothing else.
// TakeCellMarks then leaves the cells, the marks and the canvas as the drawing does, and notes the
// marked cells; PaintCellsOnRows paints the rows [Top, Bottom) of the frame from those notes.
bool PrepareCellsPicture(TFastPaths& Fast, const vcl::TCanvas& Canvas, vcl::TBitmap* BackBuffer,
    const TCellGrid& Cells);
void TakeCellMarks(TFastPaths& Fast, vcl::TCanvas& Canvas, const TCellGrid& Cells,
    vcl::TDynArray<vcl::TDynArray<std::int32_t>>& CellMarks);
void PaintCellsOnRows(const TFastPaths& Fast, vcl::TBitmap& Bitmap, std::int32_t Top, std::int32_t Bottom);
