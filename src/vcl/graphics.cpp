// Software raster for TCanvas: span fills clipped to the bitmap and the canvas's band of rows.
#include "vcl/graphics.h"

#include <algorithm>
#include <cstdlib>

#if defined(__x86_64__) && !defined(RUZIVEDUZ_NO_SIMD)
#include <immintrin.h>
#define RUZIVEDUZ_SMALL_ELLIPSE_AVX2 1
#endif

namespace vcl {

void TBitmap::SetSize(std::int32_t w, std::int32_t h)
{
    w = std::max(w, 0);
    h = std::max(h, 0);
    std::vector<TPixel> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), ColorToPixel(clBlack));
    const std::int32_t keepW = std::min(w, FWidth);
    const std::int32_t keepH = std::min(h, FHeight);
    for (std::int32_t y = 0; y < keepH; ++y)
        std::copy_n(ScanLine(y), keepW, pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w));
    FPixels = std::move(pixels);
    FWidth = w;
    FHeight = h;
}

std::int64_t TCanvas::RowTop() const
{
    return std::max<std::int64_t>(FRowTop, 0);
}

std::int64_t TCanvas::RowBottom() const
{
    return std::min<std::int64_t>(FRowBottom, FBitmap.Height());
}

void TCanvas::HLine(std::int64_t y, std::int64_t x0, std::int64_t x1, TPixel p)
{
    if (y < RowTop() || y >= RowBottom())
        return;
    x0 = std::max<std::int64_t>(x0, 0);
    x1 = std::min<std::int64_t>(x1, FBitmap.Width());
    if (x0 >= x1)
        return;
    std::fill(FBitmap.ScanLine(static_cast<std::int32_t>(y)) + x0, FBitmap.ScanLine(static_cast<std::int32_t>(y)) + x1,
        p);
}

void TCanvas::FillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    const std::int64_t t = std::max<std::int64_t>(top, RowTop());
    const std::int64_t b = std::min<std::int64_t>(bottom, RowBottom());
    for (std::int64_t y = t; y < b; ++y)
        HLine(y, left, right, Brush.Pixel());
}

void TCanvas::Rectangle(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    std::int64_t l = left, t = top, r = right, b = bottom;
    if (r < l)
        std::swap(l, r);
    if (b < t)
        std::swap(t, b);
    if (l == r || t == b)
        return;
    const std::int64_t pw = std::max<std::int32_t>(Pen.Width(), 1);
    const TPixel pen = Pen.Pixel();
    const TPixel brush = Brush.Pixel();
    const std::int64_t y0 = std::max<std::int64_t>(t, RowTop());
    const std::int64_t y1 = std::min<std::int64_t>(b, RowBottom());
    for (std::int64_t y = y0; y < y1; ++y) {
        if (y < t + pw || y >= b - pw) {
            HLine(y, l, r, pen);
        } else {
            HLine(y, l, std::min(l + pw, r), pen);
            HLine(y, l + pw, r - pw, brush);
            HLine(y, std::max(r - pw, l + pw), r, pen);
        }
    }
}

namespace {

// One row of an ellipse's shape: [Left, Right] inside, [FillLeft, FillRight] not on the outline.
struct TEllipseRow {
    std::int32_t Left, Right, FillLeft, FillRight;
};

// The shape depends only on the box size; agents all share one size, so the last one is kept.
const std::vector<TEllipseRow>& EllipseShape(std::int64_t w, std::int64_t h)
{
    thread_local std::int64_t cachedW = -1, cachedH = -1;
    thread_local std::vector<TEllipseRow> rows;
    if (w == cachedW && h == cachedH)
        return rows;
    cachedW = w;
    cachedH = h;
    rows.assign(static_cast<std::size_t>(h), TEllipseRow{0, -1, 0, -1});
    // Pixel (x, y) lies inside when its centre lies in the inscribed ellipse; in doubled
    // coordinates round the box centre: X^2 h^2 + Y^2 w^2 <= w^2 h^2.
    const std::int64_t w2h2 = w * w * h * h;
    for (std::int64_t y = 0; y < h; ++y) {
        const std::int64_t Y = 2 * y - (h - 1);
        const std::int64_t rest = w2h2 - Y * Y * w * w;
        if (rest < 0)
            continue;
        std::int64_t right = -1;
        for (std::int64_t c = w - 1; c >= 0; --c) {
            const std::int64_t X = 2 * c - (w - 1);
            if (X * X * h * h <= rest) {
                right = c;
                break;
            }
        }
        if (right < 0)
            continue;
        rows[static_cast<std::size_t>(y)].Left = static_cast<std::int32_t>(w - 1 - right);
        rows[static_cast<std::size_t>(y)].Right = static_cast<std::int32_t>(right);
    }
    // A pixel is outline when a 4-neighbour lies outside the shape.
    for (std::size_t y = 0; y < rows.size(); ++y) {
        TEllipseRow& row = rows[y];
        if (row.Right < row.Left)
            continue;
        std::int32_t fl = row.Left + 1, fr = row.Right - 1;
        for (int dy : {-1, 1}) {
            const std::int64_t ny = static_cast<std::int64_t>(y) + dy;
            if (ny < 0 || ny >= static_cast<std::int64_t>(rows.size())) {
                fl = 1;
                fr = 0;
                break;
            }
            fl = std::max(fl, rows[static_cast<std::size_t>(ny)].Left);
            fr = std::min(fr, rows[static_cast<std::size_t>(ny)].Right);
        }
        row.FillLeft = fl;
        row.FillRight = fr;
    }
    return rows;
}

#if RUZIVEDUZ_SMALL_ELLIPSE_AVX2
// The agents' discs are a few pixels wide, and each row of one took three span fills. An ellipse
// at most SmallWidth wide is drawn from its rows' pixels made once for its size and colours, each
// row one masked store of a whole vector.
constexpr std::int64_t SmallWidth = 8;

struct TSmallEllipse {
    std::int64_t W = -1, H = -1;
    TPixel Pen = 0, Brush = 0;
    struct TRow {
        std::int32_t Left; // the row's first pixel inside, or -1 for none
        alignas(32) TPixel Pixels[SmallWidth]; // from Left on
        alignas(32) std::int32_t Mask[SmallWidth]; // all ones over the row's pixels
    };
    std::vector<TRow> Rows;
};

// Read once: may run before the runtime's own constructors, hence the explicit initialisation.
const bool SmallEllipseAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

// The small ellipse's rows for the shape and colours; agents share one size and mostly one
// brush, so the last is kept.
const TSmallEllipse& SmallEllipse(const std::vector<TEllipseRow>& shape, std::int64_t w, std::int64_t h, TPixel pen,
    TPixel brush)
{
    thread_local TSmallEllipse cached;
    if (cached.W == w && cached.H == h && cached.Pen == pen && cached.Brush == brush)
        return cached;
    cached.W = w;
    cached.H = h;
    cached.Pen = pen;
    cached.Brush = brush;
    cached.Rows.assign(shape.size(), TSmallEllipse::TRow{});
    for (std::size_t y = 0; y < shape.size(); ++y) {
        const TEllipseRow& row = shape[y];
        TSmallEllipse::TRow& to = cached.Rows[y];
        to.Left = row.Right < row.Left ? -1 : row.Left;
        for (std::int32_t j = 0; to.Left >= 0 && j < SmallWidth; ++j) {
            const std::int32_t x = row.Left + j;
            const bool inside = x <= row.Right;
            to.Pixels[j] = inside && x >= row.FillLeft && x <= row.FillRight ? brush : pen;
            to.Mask[j] = inside ? -1 : 0;
        }
    }
    return cached;
}

// Rows [First, End) of the small ellipse whose box's top left corner is (Left, Top), every column
// of it on the bitmap.
__attribute__((target("avx2"))) void DrawSmallEllipse(const TSmallEllipse& e, TBitmap& Bitmap, std::int64_t Left,
    std::int64_t Top, std::int64_t First, std::int64_t End)
{
    for (std::int64_t y = First; y < End; ++y) {
        const TSmallEllipse::TRow& row = e.Rows[static_cast<std::size_t>(y)];
        if (row.Left < 0)
            continue;
        TPixel* at = Bitmap.ScanLine(static_cast<std::int32_t>(Top + y)) + Left + row.Left;
        _mm256_maskstore_epi32(reinterpret_cast<int*>(at),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(row.Mask)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(row.Pixels)));
    }
}
#endif

} // namespace

void TCanvas::Ellipse(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    std::int64_t l = left, t = top, r = right, b = bottom;
    if (r < l)
        std::swap(l, r);
    if (b < t)
        std::swap(t, b);
    const std::int64_t w = r - l, h = b - t;
    if (w == 0 || h == 0)
        return;
    const std::int64_t rowTop = RowTop(), rowBottom = RowBottom();
    if (l >= FBitmap.Width() || t >= rowBottom || r <= 0 || b <= rowTop)
        return;
    if (w > 4096 || h > 4096) {
        // No figure this program draws comes near this size; keep the shape table bounded.
        return;
    }
    const std::vector<TEllipseRow>& rows = EllipseShape(w, h);
    const TPixel pen = Pen.Pixel();
    const TPixel brush = Brush.Pixel();
    const bool within = l >= 0 && r <= FBitmap.Width(); // every column on the bitmap: no clipping across
    const std::int64_t first = std::max<std::int64_t>(0, rowTop - t);
#if RUZIVEDUZ_SMALL_ELLIPSE_AVX2
    if (within && w <= SmallWidth && SmallEllipseAvx2) {
        DrawSmallEllipse(SmallEllipse(rows, w, h, pen, brush), FBitmap, l, t, first, std::min(h, rowBottom - t));
        return;
    }
#endif
    for (std::int64_t y = first; y < h; ++y) {
        const std::int64_t py = t + y;
        if (py >= rowBottom)
            break;
        const TEllipseRow& row = rows[static_cast<std::size_t>(y)];
        if (row.Right < row.Left)
            continue;
        if (within) { // the spans below, written straight into the row
            TPixel* line = FBitmap.ScanLine(static_cast<std::int32_t>(py)) + l;
            if (row.FillRight < row.FillLeft) {
                std::fill(line + row.Left, line + row.Right + 1, pen);
            } else {
                std::fill(line + row.Left, line + row.FillLeft, pen);
                std::fill(line + row.FillLeft, line + row.FillRight + 1, brush);
                std::fill(line + row.FillRight + 1, line + row.Right + 1, pen);
            }
            continue;
        }
        if (row.FillRight < row.FillLeft) {
            HLine(py, l + row.Left, l + row.Right + 1, pen);
        } else {
            HLine(py, l + row.Left, l + row.FillLeft, pen);
            HLine(py, l + row.FillLeft, l + row.FillRight + 1, brush);
            HLine(py, l + row.FillRight + 1, l + row.Right + 1, pen);
        }
    }
}

void TCanvas::LineTo(std::int32_t x, std::int32_t y)
{
    const std::int64_t x0 = FPenPos.X, y0 = FPenPos.Y;
    FPenPos = {x, y};
    const std::int64_t dx = x - x0, dy = y - y0;
    const std::int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    const std::int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const std::int64_t w = FBitmap.Width(), top = RowTop(), bottom = RowBottom();
    const TPixel pen = Pen.Pixel();
    // Walk the major axis; the minor coordinate of step i is round(i * minor / major), halves
    // away from the start. Only the steps whose major coordinate lies in [loA, hiA) are visited;
    // of those, the pixels whose minor coordinate lies in [loB, hiB) are set.
    auto walk
        = [&](std::int64_t a0, std::int64_t b0, std::int64_t sa, std::int64_t sb, std::int64_t amaj, std::int64_t amin,
              std::int64_t loA, std::int64_t hiA, std::int64_t loB, std::int64_t hiB, bool xMajor) {
              std::int64_t first = 0, last = amaj - 1;
              if (sa > 0) {
                  first = std::max<std::int64_t>(first, loA - a0);
                  last = std::min<std::int64_t>(last, hiA - 1 - a0);
              } else {
                  first = std::max<std::int64_t>(first, a0 - (hiA - 1));
                  last = std::min<std::int64_t>(last, a0 - loA);
              }
              if (first > last || amaj <= 0) // a line of length 0 has no pixel: its end point is left out
                  return;
              // The minor offset floor((2 i amin + amaj) / (2 amaj)) kept as quotient and remainder:
              // each step adds 2 amin <= 2 amaj to the numerator, so the quotient grows by 0 or 1.
              // The start is taken in 128 bits: lines between far-off points exceed 64 bits there. A
              // line that starts on the bitmap, as nearly all do, starts at step 0: quotient 0.
              const std::int64_t den = 2 * amaj;
              std::int64_t q = 0, rem = amaj;
              if (first != 0) {
                  __extension__ using i128 = __int128;
                  const i128 num = 2 * static_cast<i128>(first) * amin + amaj;
                  q = static_cast<std::int64_t>(num / den);
                  rem = static_cast<std::int64_t>(num % den);
              }
              for (std::int64_t i = first; i <= last; ++i) {
                  const std::int64_t a = a0 + sa * i;
                  const std::int64_t b = b0 + sb * q;
                  rem += 2 * amin;
                  if (rem >= den) {
                      rem -= den;
                      ++q;
                  }
                  if (b < loB || b >= hiB)
                      continue;
                  if (xMajor)
                      FBitmap.ScanLine(static_cast<std::int32_t>(b))[a] = pen;
                  else
                      FBitmap.ScanLine(static_cast<std::int32_t>(a))[b] = pen;
              }
          };
    if (adx == 0 && ady == 0)
        return;
    if (x0 >= 0 && x0 < w && x < w && x >= 0 && y0 >= top && y0 < bottom && y >= top && y < bottom) {
        // Both ends on the band, so every pixel between them is: the same steps as the walk
        // below, by a pointer, with no check of its own.
        const std::int64_t stride = FBitmap.Width();
        const bool xMajor = adx >= ady;
        const std::int64_t amaj = xMajor ? adx : ady, amin = xMajor ? ady : adx;
        const std::int64_t major = xMajor ? sx : sy * stride, minor = xMajor ? sy * stride : sx;
        const std::int64_t den = 2 * amaj;
        TPixel* at = FBitmap.ScanLine(static_cast<std::int32_t>(y0)) + x0;
        for (std::int64_t i = 0, rem = amaj; i < amaj; ++i) {
            *at = pen;
            rem += 2 * amin;
            const bool carry = rem >= den;
            rem -= carry ? den : 0;
            at += major + (carry ? minor : 0);
        }
        return;
    }
    if (adx >= ady)
        walk(x0, y0, sx, sy, adx, ady, 0, w, top, bottom, true);
    else
        walk(y0, x0, sy, sx, ady, adx, top, bottom, 0, w, false);
}

TColor TCanvas::Pixels(std::int32_t x, std::int32_t y) const
{
    if (x < 0 || y < 0 || x >= FBitmap.Width() || y >= FBitmap.Height())
        return 0xFFFFFFFFu; // the framework's "no colour" for points off the bitmap
    return PixelToColor(FBitmap.ScanLine(y)[x]);
}

void TCanvas::SetPixel(std::int32_t x, std::int32_t y, TColor c)
{
    if (x < 0 || y < RowTop() || x >= FBitmap.Width() || y >= RowBottom())
        return;
    FBitmap.ScanLine(y)[x] = ColorToPixel(c);
}

void BitBlt(TCanvas& dest, std::int32_t dx, std::int32_t dy, std::int32_t w, std::int32_t h, const TCanvas& src,
    std::int32_t sx, std::int32_t sy, TRasterOp /*rop: only SRCCOPY exists*/)
{
    TBitmap& d = dest.Bitmap();
    const TBitmap& s = src.Bitmap();
    std::int64_t x0 = 0, y0 = 0, x1 = w, y1 = h; // offsets within the block
    x0 = std::max<std::int64_t>({x0, -static_cast<std::int64_t>(dx), -static_cast<std::int64_t>(sx)});
    y0 = std::max<std::int64_t>({y0, -static_cast<std::int64_t>(dy), -static_cast<std::int64_t>(sy)});
    x1 = std::min<std::int64_t>(
        {x1, static_cast<std::int64_t>(d.Width()) - dx, static_cast<std::int64_t>(s.Width()) - sx});
    y1 = std::min<std::int64_t>(
        {y1, static_cast<std::int64_t>(d.Height()) - dy, static_cast<std::int64_t>(s.Height()) - sy});
    if (x0 >= x1 || y0 >= y1)
        return;
    if (&d == &s) // overlapping copy within one bitmap is not something the program does
        return;
    for (std::int64_t y = y0; y < y1; ++y)
        std::copy_n(s.ScanLine(static_cast<std::int32_t>(sy + y)) + sx + x0, x1 - x0,
            d.ScanLine(static_cast<std::int32_t>(dy + y)) + dx + x0);
}

} // namespace vcl
