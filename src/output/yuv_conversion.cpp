// Fixed-point BT.709 conversion of 32-bit RGB frames to yuv420p, block by block, skipping blocks equal to the previous
// frame's.
#include "output/yuv_conversion.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace batch {

namespace {

constexpr int BlockWidth = 16; // pixels; 8 chroma samples, and one 64-byte line of each source row

// BT.709's weights of red and blue (green takes the rest).
constexpr double Kr = 0.2126, Kb = 0.0722, Kg = 1 - Kr - Kb;

// A coefficient in fixed point with the given fraction bits, rounded to nearest (halves away from
// zero); std::lround is not constexpr.
constexpr std::int32_t Fixed(double x, int bits = 16)
{
    const double scaled = (x < 0 ? -x : x) * static_cast<double>(1 << bits);
    const auto whole = static_cast<std::int32_t>(scaled);
    const std::int32_t rounded = whole + (scaled - whole >= 0.5 ? 1 : 0);
    return x < 0 ? -rounded : rounded;
}

// Limited range: luma spans 219 steps above 16, chroma 224 steps around 128.
constexpr double LumaScale = 219.0 / 255.0, ChromaScale = 224.0 / 255.0;
// Luma's weights take 15 bits and chroma's 16, so that every weight fits a signed 16-bit lane.
constexpr int LumaBits = 15;
constexpr std::int32_t YR = Fixed(LumaScale * Kr, LumaBits), YG = Fixed(LumaScale * Kg, LumaBits),
                       YB = Fixed(LumaScale * Kb, LumaBits);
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
    return static_cast<std::uint8_t>(
        (YR * Red(p) + YG * Green(p) + YB * Blue(p) + (16 << LumaBits) + (1 << (LumaBits - 1))) >> LumaBits);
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

#if defined(__SSE2__)
// Sums the two 32-bit halves of each 64-bit lane of a and of b: the four sums, a's first.
__m128i AddPairs(__m128i a, __m128i b)
{
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
        _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
}

// The 16 luma values of a row, exactly as LumaOf gives them: each pixel's bytes B, G, R, A
// widened to 16 bits and multiplied pairwise with the weights.
__m128i LumaRow(const vcl::TPixel* row)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_setr_epi16(YB, YG, YR, 0, YB, YG, YR, 0);
    const __m128i offset = _mm_set1_epi32((16 << LumaBits) + (1 << (LumaBits - 1)));
    __m128i luma[4];
    for (std::ptrdiff_t k = 0; k < 4; ++k) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * k));
        const __m128i sums = AddPairs(_mm_madd_epi16(_mm_unpacklo_epi8(four, zero), weights),
            _mm_madd_epi16(_mm_unpackhi_epi8(four, zero), weights));
        luma[k] = _mm_srai_epi32(_mm_add_epi32(sums, offset), LumaBits);
    }
    return _mm_packus_epi16(_mm_packs_epi32(luma[0], luma[1]), _mm_packs_epi32(luma[2], luma[3]));
}

// The 8 chroma values of one set of weights from the 2 x 2 sums of B, G, R, A (16 bits each, two
// samples a register), as ConvertBlock computes them.
__m128i ChromaOf(const __m128i (&sums)[4], __m128i weights)
{
    const __m128i offset = _mm_set1_epi32((128 << 18) + (1 << 17));
    const __m128i low = AddPairs(_mm_madd_epi16(sums[0], weights), _mm_madd_epi16(sums[1], weights));
    const __m128i high = AddPairs(_mm_madd_epi16(sums[2], weights), _mm_madd_epi16(sums[3], weights));
    const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(low, offset), 18),
        _mm_srai_epi32(_mm_add_epi32(high, offset), 18));
    return _mm_packus_epi16(packed, packed);
}

// ConvertBlock<true> with SSE2, which every x86-64 processor has.
void ConvertWholeBlock(const vcl::TPixel* r0, const vcl::TPixel* r1, std::uint8_t* y0, std::uint8_t* y1,
    std::uint8_t* u, std::uint8_t* v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0), LumaRow(r0));
    if (y1)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y1), LumaRow(r1));
    const __m128i zero = _mm_setzero_si128();
    __m128i sums[4]; // B, G, R, A of two 2 x 2 blocks each
    for (std::ptrdiff_t k = 0; k < 4; ++k) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 4 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 4 * k));
        const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        sums[k] = _mm_unpacklo_epi64(_mm_add_epi16(low, _mm_srli_si128(low, 8)),
            _mm_add_epi16(high, _mm_srli_si128(high, 8)));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u), ChromaOf(sums, _mm_setr_epi16(UB, UG, UR, 0, UB, UG, UR, 0)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v), ChromaOf(sums, _mm_setr_epi16(VB, VG, VR, 0, VB, VG, VR, 0)));
}
#else
void ConvertWholeBlock(const vcl::TPixel* r0, const vcl::TPixel* r1, std::uint8_t* y0, std::uint8_t* y1,
    std::uint8_t* u, std::uint8_t* v)
{
    ConvertBlock<true>(r0, r1, BlockWidth, y0, y1, u, v);
}
#endif

// Whether rows r0, r1 hold other n pixels than the kept p0, p1 (or always), which then take them.
// A whole block's fixed size again lets the comparison use vector instructions, and the copy
// become a few moves.
template <bool Whole>
bool Refresh(const vcl::TPixel* r0, const vcl::TPixel* r1, vcl::TPixel* p0, vcl::TPixel* p1, int n, bool always)
{
    if constexpr (Whole)
        n = BlockWidth;
    vcl::TPixel differ = 0;
    for (int x = 0; x < n; ++x)
        differ |= (r0[x] ^ p0[x]) | (r1[x] ^ p1[x]);
    if (differ == 0 && !always)
        return false;
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(vcl::TPixel);
    std::memcpy(p0, r0, bytes);
    std::memcpy(p1, r1, bytes);
    return true;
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
            if (n == BlockWidth) {
                if (!Refresh<true>(r0 + x, r1 + x, p0 + x, p1 + x, n, whole))
                    continue;
                ConvertWholeBlock(r0 + x, r1 + x, y0 + x, y1 ? y1 + x : nullptr, u + x / 2, v + x / 2);
            } else {
                if (!Refresh<false>(r0 + x, r1 + x, p0 + x, p1 + x, n, whole))
                    continue;
                ConvertBlock<false>(r0 + x, r1 + x, n, y0 + x, y1 ? y1 + x : nullptr, u + x / 2, v + x / 2);
            }
            ++FConverted;
        }
    }
}

} // namespace batch
