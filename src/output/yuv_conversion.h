// The frames' RGB turned into yuv420p (BT.709, limited range) for H.264 and VP9, redoing only what changed.
#pragma once

#include "vcl/graphics.h"

#include <cstdint>
#include <vector>

namespace batch {

// The planes of one yuv420p picture, owned by the caller (an AVFrame's buffers). An odd width or
// height is allowed, and the planes may be larger than the frame (padded for H.264).
struct TYuvPlanes {
    std::uint8_t* Y = nullptr;
    std::uint8_t* U = nullptr;
    std::uint8_t* V = nullptr;
    int YStride = 0, UStride = 0, VStride = 0;
};

// Converts frames into the same planes over and over. Most of a frame is the same from one tick to
// the next (the black background, the grid, still cells), so the previous frame is kept and only the
// blocks of 16 x 2 pixels (8 chroma samples) that differ from it are converted again; the others
// keep what the planes hold from the previous call. The caller must therefore hand in the planes
// that got the previous frame, with their contents, or call Forget first.
//
// Luma is 16 + 219/255 of BT.709's weighted sum (Kr 0.2126, Kb 0.0722), rounded; chroma comes from
// the average of each 2 x 2 block (an odd last column or row counts twice), 128 + 224/255 of the
// scaled differences, rounded. Every pixel's value depends only on its own block.
class TYuvConverter {
public:
    void Convert(const vcl::TBitmap& frame, const TYuvPlanes& planes);

    // The next Convert converts the whole frame (new planes, or planes whose contents are unknown).
    void Forget() { FPrevious.clear(); }

    // Blocks converted by the last Convert, and blocks in a frame: for benchmarks and tests.
    std::int64_t ConvertedBlocks() const { return FConverted; }
    std::int64_t Blocks() const { return FBlocks; }

private:
    std::vector<vcl::TPixel> FPrevious; // the last frame converted, Width x Height; empty: none
    std::int32_t FWidth = 0, FHeight = 0;
    std::int64_t FConverted = 0, FBlocks = 0;
};

} // namespace batch
