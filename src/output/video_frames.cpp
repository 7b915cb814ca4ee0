// The GIF palette of the frames' own colours, and the padding of odd-sized frames for 4:2:0 video.
#include "output/video_frames.h"

#include <cstring>
#include <limits>

namespace batch {

namespace {

// Twice the most colours ever stored, so that probes stay short.
constexpr std::size_t Slots = 4096;

std::size_t SlotOf(std::uint32_t key)
{
    return (key * 0x9E3779B1u) >> 20; // the top 12 bits: 0 .. 4095
}

} // namespace

TFramePalette::TFramePalette() : FKeys(Slots, 0), FIndices(Slots, 0)
{
    FEntries.fill(0xff000000u); // unused entries opaque, so that only the chosen one is transparent
    FEntries[Transparent] = 0;
}

std::uint8_t TFramePalette::Nearest(vcl::TPixel pixel) const
{
    int best = 0;
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (int i = 0; i < FColors; ++i) {
        std::int64_t d = 0;
        for (const int shift : {0, 8, 16}) {
            const std::int64_t diff = static_cast<std::int64_t>((pixel >> shift) & 0xff)
                - ((FEntries[static_cast<std::size_t>(i)] >> shift) & 0xff);
            d += diff * diff;
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return static_cast<std::uint8_t>(best);
}

std::uint8_t TFramePalette::IndexOf(vcl::TPixel pixel)
{
    const std::uint32_t key = pixel | 0xff000000u; // never 0, the mark of an empty slot
    std::size_t slot = SlotOf(key);
    while (FKeys[slot] != 0) {
        if (FKeys[slot] == key)
            return FIndices[slot];
        slot = (slot + 1) % Slots;
    }
    std::uint8_t index;
    bool keep = true;
    if (FColors < Transparent) {
        index = static_cast<std::uint8_t>(FColors);
        FEntries[static_cast<std::size_t>(FColors++)] = key;
    } else {
        index = Nearest(key);
        // Past half full the table stops learning nearest colours and searches them each time;
        // the palette's own colours (at most 255) always fit.
        keep = static_cast<std::size_t>(FUsed) < Slots / 2;
    }
    if (keep) {
        FKeys[slot] = key;
        FIndices[slot] = index;
        ++FUsed;
    }
    return index;
}

void TFramePalette::Map(const vcl::TBitmap& bitmap, std::uint8_t* indices, int linesize)
{
    const std::int32_t w = bitmap.Width();
    for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
        const vcl::TPixel* row = bitmap.ScanLine(y);
        std::uint8_t* out = indices + static_cast<std::ptrdiff_t>(y) * linesize;
        // Frames are runs of one colour: the grid's black and green, the agents' red.
        vcl::TPixel last = row[0];
        std::uint8_t index = IndexOf(last);
        for (std::int32_t x = 0; x < w; ++x) {
            if (row[x] != last) {
                last = row[x];
                index = IndexOf(last);
            }
            out[x] = index;
        }
    }
}

void PadLastColumnAndRow(std::uint8_t* luma, int linesize, std::int32_t width, std::int32_t height, int paddedWidth,
    int paddedHeight)
{
    if (paddedWidth > width)
        for (std::int32_t y = 0; y < height; ++y) {
            std::uint8_t* row = luma + static_cast<std::ptrdiff_t>(y) * linesize;
            std::memset(row + width, row[width - 1], static_cast<std::size_t>(paddedWidth - width));
        }
    for (std::int32_t y = height; y < paddedHeight; ++y)
        std::memcpy(luma + static_cast<std::ptrdiff_t>(y) * linesize,
            luma + static_cast<std::ptrdiff_t>(height - 1) * linesize, static_cast<std::size_t>(paddedWidth));
}

} // namespace batch
