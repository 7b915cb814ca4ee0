// Fixed-point BT.709 conversion of 32-bit RGB frames to yuv420p, block by block, skipping blocks equal to the previous
// frame's.
#include "batch/yuv_conversion.h"

#include <algorithm>
#include <cstring>

namespace batch {

namespace {

constexpr int BlockWidth = 16; // pixels; 8 chroma samples, and one 64-byte line of each source row

// BT.709's weights of red and blue (green takes the rest).
constexpr double Kr = 0.2126, Kb = 0.0722, Kg = 1 - Kr - Kb;

// A coefficient in 16-bit fixed point, rounded to nearest.
constexpr std::int32_t Fixed(double x)
{
    return x < 0 ? -static_cast<std::int32_t>(-x * 65536 + 0.5) : static_cast<std::int32_t>(x * 65536 + 0.5);
}

// Limited range: luma spans 219 steps above 16, chroma 224 steps around 128.
constexpr double LumaScale = 219.0 / 255.0, ChromaScale = 224.0 / 255.0;
constexpr std::int32_t YR = Fixed(LumaScale * Kr), YG = Fixed(LumaScale * Kg), YB = Fixed(LumaScale * Kb);
// Chroma weights sum to zero, so that every grey (the grid's black included) gives exactly 128.
constexpr std::int32_t UR = Fixed(-ChromaScale * Kr / (2 * (1 - Kb))), UG = Fixed(-ChromaScale * Kg / (2 * (1 - Kb))),
                       UB = -UR - UG;
constexpr std::int32_t VG = Fixed(-ChromaScale * Kg / (2 * (1 - Kr))), VB = Fixed(-ChromaScale * Kb / (2 * (1 - Kr))),
                       VR = -VG - VB;

constexpr std::int32_t Red(vcl::TPixel p)
{
    return static_cast<std::int32_t>((p >> 16) & 0xffu);
}
constexpr std::int32_t Green(vcl::TPixel p)
{
    return static_cast<std::int32_t>((p >> 8) & 0xffu);
}
constexpr std::int32_t Blue(vcl::TPixel p)
{
    return static_cast<std::int32_t>(p & 0xffu);
}

constexpr std::uint8_t LumaOf(vcl::TPixel p)
{
    return static_cast<std::uint8_t>((YR * Red(p) + YG * Green(p) + YB * Blue(p) + (16 << 16) + (1 << 15)) >> 16);
}

static_assert(LumaOf(0xff000000u) == 16 && LumaOf(0xffffffffu) == 235, "limited-range luma");

// One block: rows r0 and r1 (the same row when the frame ends on an odd row) of n pixels, n even
// or the frame's odd last column; luma into y0 and y1 (y1 null for a lone row), chroma into u, v.
// A whole block has n == BlockWidth known when compiling, which lets the loops use vector
// instructions.
template <bool Whole>
void ConvertBlock(const vcl::TPixel* r0, const vcl::TPixel* r1, int n, std::uint8_t* y0, std::uint8_t* y1,
    std::uint8_t* u, std::uint8_t* v)
{
    if constexpr (Whole)
        n = BlockWidth;
    for (int x = 0; x < n; ++x)
        y0[x] = LumaOf(r0[x]);
    if (y1)
        for (int x = 0; x < n; ++x)
            y1[x] = LumaOf(r1[x]);
    for (int c = 0; c < (n + 1) / 2; ++c) {
        const int x0 = 2 * c, x1 = Whole ? x0 + 1 : std::min(x0 + 1, n - 1);
        const vcl::TPixel a = r0[x0], b = r0[x1], d = r1[x0], e = r1[x1];
        const std::int32_t r = Red(a) + Red(b) + Red(d) + Red(e);
        const std::int32_t g = Green(a) + Green(b) + Green(d) + Green(e);
        const std::int32_t bl = Blue(a) + Blue(b) + Blue(d) + Blue(e);
        // The sums are four times the average: two more bits to shift off.
        u[c] = static_cast<std::uint8_t>((UR * r + UG * g + UB * bl + (128 << 18) + (1 << 17)) >> 18);
        v[c] = static_cast<std::uint8_t>((VR * r + VG * g + VB * bl + (128 << 18) + (1 << 17)) >> 18);
    }
}

// Whether rows a0, a1 hold the same n pixels as b0, b1; a whole block's fixed size again lets the
// comparison use vector instructions.
template <bool Whole>
bool SameBlock(const vcl::TPixel* a0, const vcl::TPixel* a1, const vcl::TPixel* b0, const vcl::TPixel* b1, int n)
{
    if constexpr (Whole)
        n = BlockWidth;
    vcl::TPixel differ = 0;
    for (int x = 0; x < n; ++x)
        differ |= (a0[x] ^ b0[x]) | (a1[x] ^ b1[x]);
    return differ == 0;
}

} // namespace

void TYuvConverter::Convert(const vcl::TBitmap& frame, const TYuvPlanes& planes)
{
    const std::int32_t w = frame.Width(), h = frame.Height();
    const auto pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const bool whole = FPrevious.size() != pixels || FWidth != w || FHeight != h;
    if (whole) {
        FPrevious.assign(pixels, 0);
        FWidth = w;
        FHeight = h;
    }
    FConverted = 0;
    FBlocks = 0;
    for (std::int32_t y = 0; y < h; y += 2) {
        const bool pair = y + 1 < h;
        const vcl::TPixel* r0 = frame.ScanLine(y);
        const vcl::TPixel* r1 = pair ? frame.ScanLine(y + 1) : r0;
        vcl::TPixel* p0 = FPrevious.data() + static_cast<std::ptrdiff_t>(y) * w;
        vcl::TPixel* p1 = pair ? p0 + w : p0;
        std::uint8_t* y0 = planes.Y + static_cast<std::ptrdiff_t>(y) * planes.YStride;
        std::uint8_t* y1 = pair ? y0 + planes.YStride : nullptr;
        std::uint8_t* u = planes.U + static_cast<std::ptrdiff_t>(y / 2) * planes.UStride;
        std::uint8_t* v = planes.V + static_cast<std::ptrdiff_t>(y / 2) * planes.VStride;
        for (std::int32_t x = 0; x < w; x += BlockWidth) {
            const int n = static_cast<int>(std::min<std::int32_t>(BlockWidth, w - x));
            ++FBlocks;
            const bool full = n == BlockWidth;
            if (!whole
                && (full ? SameBlock<true>(r0 + x, r1 + x, p0 + x, p1 + x, n)
                         : SameBlock<false>(r0 + x, r1 + x, p0 + x, p1 + x, n)))
                continue;
            if (full)
                ConvertBlock<true>(r0 + x, r1 + x, n, y0 + x, y1 ? y1 + x : nullptr, u + x / 2, v + x / 2);
            else
                ConvertBlock<false>(r0 + x, r1 + x, n, y0 + x, y1 ? y1 + x : nullptr, u + x / 2, v + x / 2);
            std::memcpy(p0 + x, r0 + x, static_cast<std::size_t>(n) * sizeof(vcl::TPixel));
            std::memcpy(p1 + x, r1 + x, static_cast<std::size_t>(n) * sizeof(vcl::TPixel));
            ++FConverted;
        }
    }
}

} // namespace batch
