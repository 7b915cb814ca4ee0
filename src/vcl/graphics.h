// Colours, bitmaps and a software canvas with the drawing semantics the program relies on.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

namespace vcl {

// Colour value as the program writes it: 0x00BBGGRR.
using TColor = std::uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clGreen = 0x008000;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clSilver = 0xC0C0C0;

// Pixels are stored as 0xffRRGGBB, the layout a 32-bit screen image takes without conversion.
using TPixel = std::uint32_t;

constexpr TPixel ColorToPixel(TColor c)
{
    return 0xff000000u | ((c & 0xffu) << 16) | (c & 0xff00u) | ((c >> 16) & 0xffu);
}

constexpr TColor PixelToColor(TPixel p)
{
    return ((p >> 16) & 0xffu) | (p & 0xff00u) | ((p & 0xffu) << 16);
}

struct TPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
};

class TBitmap;

class TPen {
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor c)
    {
        FColor = c;
        FPixel = ColorToPixel(c);
    }
    std::int32_t Width() const { return FWidth; }
    void SetWidth(std::int32_t w) { FWidth = w; }
    TPixel Pixel() const { return FPixel; }

private:
    TColor FColor = clBlack;
    TPixel FPixel = ColorToPixel(clBlack);
    std::int32_t FWidth = 1;
};

class TBrush {
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor c)
    {
        FColor = c;
        FPixel = ColorToPixel(c);
    }
    TPixel Pixel() const { return FPixel; }

private:
    TColor FColor = clWhite;
    TPixel FPixel = ColorToPixel(clWhite);
};

// Draws into its bitmap, clipped to it. Right and bottom bounds of figures are exclusive.
class TCanvas {
public:
    explicit TCanvas(TBitmap& bitmap) : FBitmap(bitmap) {}

    // Clips drawing to the rows [top, bottom) as well: every pixel inside the band is drawn as
    // without it, every pixel outside is left alone, so canvases on disjoint bands of one bitmap
    // can draw the same figures on different threads. BitBlt is not clipped.
    void SetRows(std::int32_t top, std::int32_t bottom)
    {
        FRowTop = top;
        FRowBottom = bottom;
    }

    TPen Pen;
    TBrush Brush;

    TBitmap& Bitmap() const { return FBitmap; }

    // Outline of pen width (one pixel for widths 0 and 1) in the pen colour, inside in the brush colour.
    void Rectangle(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    // Ellipse inscribed in the box, outlined with the pen and filled with the brush.
    void Ellipse(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    // Brush only, no outline.
    void FillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

    void MoveTo(std::int32_t x, std::int32_t y) { FPenPos = {x, y}; }
    // A one-pixel line in the pen colour from the pen position up to, not including, (x, y).
    void LineTo(std::int32_t x, std::int32_t y);
    TPoint PenPos() const { return FPenPos; }

    TColor Pixels(std::int32_t x, std::int32_t y) const;
    void SetPixel(std::int32_t x, std::int32_t y, TColor c);

private:
    void HLine(std::int64_t y, std::int64_t x0, std::int64_t x1, TPixel p); // [x0, x1), clipped
    // The rows drawn on: the bitmap's, within the band.
    std::int64_t RowTop() const;
    std::int64_t RowBottom() const;

    TBitmap& FBitmap;
    TPoint FPenPos;
    std::int32_t FRowTop = 0, FRowBottom = INT32_MAX;
};

// A 32-bit off-screen picture. New pixels are black.
class TBitmap {
public:
    TBitmap() : Canvas(*this) {}
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    std::int32_t Width() const { return FWidth; }
    std::int32_t Height() const { return FHeight; }
    void SetWidth(std::int32_t w) { SetSize(w, FHeight); }
    void SetHeight(std::int32_t h) { SetSize(FWidth, h); }
    void SetSize(std::int32_t w, std::int32_t h);

    TPixel* ScanLine(std::int32_t y)
    {
        return FPixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(FWidth);
    }
    const TPixel* ScanLine(std::int32_t y) const
    {
        return FPixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(FWidth);
    }
    // Bytes from one row to the next.
    std::int32_t Stride() const { return FWidth * static_cast<std::int32_t>(sizeof(TPixel)); }
    const std::vector<TPixel>& PixelData() const { return FPixels; }

    TCanvas Canvas;

private:
    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
    std::vector<TPixel> FPixels;
};

enum class TRasterOp { SRCCOPY };

// Copies a w x h block from src at (sx, sy) to dest at (dx, dy), clipped to both bitmaps.
void BitBlt(TCanvas& dest, std::int32_t dx, std::int32_t dy, std::int32_t w, std::int32_t h, const TCanvas& src,
    std::int32_t sx, std::int32_t sy, TRasterOp rop);

} // namespace vcl
