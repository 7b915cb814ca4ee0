// Pixel work for video frames that FFmpeg does not do for us: the GIF palette of the frames' own colours, padding.
#pragma once

#include "vcl/graphics.h"

#include <array>
#include <cstdint>
#include <vector>

namespace batch {

// Gives each colour of the frames a palette index, in the order the colours first appear, so
// that an index keeps its colour for the whole video and the palette holds every colour exactly.
// Entry 255 stays transparent: the GIF encoder then codes pixels that did not change since the
// previous frame as transparent, which compresses far better. A frame sequence with more than
// 255 colours (the program draws with a handful) gets the nearest palette colour for the rest.
class TFramePalette {
public:
    TFramePalette();

    // Writes one index per pixel of bitmap into rows of linesize bytes at indices.
    void Map(const vcl::TBitmap& bitmap, std::uint8_t* indices, int linesize);

    // 256 entries as 0xAARRGGBB, the layout of FFmpeg's PAL8 palette.
    const std::array<std::uint32_t, 256>& Entries() const { return FEntries; }
    int Colors() const { return FColors; }

private:
    std::uint8_t IndexOf(vcl::TPixel pixel);
    std::uint8_t Nearest(vcl::TPixel pixel) const;

    static constexpr int Transparent = 255;
    std::array<std::uint32_t, 256> FEntries{};
    int FColors = 0;
    // Open addressing from colour to index; a slot's key is the pixel with its alpha set.
    std::vector<std::uint32_t> FKeys;
    std::vector<std::uint8_t> FIndices;
    int FUsed = 0;
};

// An odd width or height padded to even for 4:2:0 video: the padding column and row of the luma
// plane repeat the last ones of the picture (the chroma planes already cover them).
void PadLastColumnAndRow(std::uint8_t* luma, int linesize, std::int32_t width, std::int32_t height, int paddedWidth,
    int paddedHeight);

} // namespace batch
