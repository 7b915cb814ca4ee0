// The software canvas: figures outlined with the pen, filled with the brush, right and bottom exclusive.
#include "vcl/graphics.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

using namespace vcl;

namespace {
constexpr TColor kPen = 0x008000, kBrush = 0xFF0000;

struct Canvas : ::testing::Test {
    TBitmap bmp;
    void SetUp() override
    {
        bmp.SetSize(20, 16);
        bmp.Canvas.Pen.SetColor(kPen);
        bmp.Canvas.Brush.SetColor(kBrush);
    }
    TColor At(int x, int y) const { return bmp.Canvas.Pixels(x, y); }
};
} // namespace

TEST_F(Canvas, RectangleOutlinesWithThePenAndFillsWithTheBrushExcludingRightAndBottom)
{
    bmp.Canvas.Rectangle(2, 3, 7, 9);
    for (int y = 0; y < bmp.Height(); ++y) {
        for (int x = 0; x < bmp.Width(); ++x) {
            TColor want = clBlack;
            if (x >= 2 && x < 7 && y >= 3 && y < 9)
                want = (x == 2 || x == 6 || y == 3 || y == 8) ? kPen : kBrush;
            ASSERT_EQ(At(x, y), want) << x << "," << y;
        }
    }
}

TEST_F(Canvas, RectangleIsClippedToTheBitmap)
{
    bmp.Canvas.Rectangle(-1, -1, 3, 3); // top and left outline fall outside
    EXPECT_EQ(At(0, 0), kBrush);
    EXPECT_EQ(At(1, 1), kBrush);
    EXPECT_EQ(At(2, 0), kPen);
    EXPECT_EQ(At(0, 2), kPen);
    EXPECT_EQ(At(3, 0), clBlack);
    bmp.Canvas.Rectangle(15, 12, 1000000, 2000000000);
    EXPECT_EQ(At(19, 15), kBrush);
    EXPECT_EQ(At(15, 15), kPen);
}

TEST_F(Canvas, AgentDiscStaysInsideItsBoxAndHasAFilledCentre)
{
    const int X = 10, Y = 8, R = 3;
    bmp.Canvas.Brush.SetColor(clRed);
    bmp.Canvas.Ellipse(X - R, Y - R, X + R, Y + R);
    int painted = 0;
    for (int y = 0; y < bmp.Height(); ++y) {
        for (int x = 0; x < bmp.Width(); ++x) {
            const bool inBox = x >= X - R && x < X + R && y >= Y - R && y < Y + R;
            if (!inBox) {
                ASSERT_EQ(At(x, y), clBlack) << x << "," << y;
            } else if (At(x, y) != clBlack) {
                ++painted;
            }
        }
    }
    EXPECT_GT(painted, 20); // a disc, not a ring or a dot
    EXPECT_EQ(At(X, Y), clRed);
    EXPECT_EQ(At(X - 1, Y - 1), clRed);
    EXPECT_EQ(At(X - R, Y), kPen); // the rim touches the box's left edge
    EXPECT_EQ(At(X + R - 1, Y), kPen);
    EXPECT_EQ(At(X - R, Y - R), clBlack); // corners stay clear
}

TEST_F(Canvas, EllipsePartlyOffTheBitmapDrawsOnlyTheVisiblePart)
{
    bmp.Canvas.Ellipse(-3, -3, 3, 3);
    EXPECT_NE(At(0, 0), clBlack);
    bmp.Canvas.Ellipse(-2000000000, 5, -1999999994, 11); // wholly outside
    EXPECT_EQ(At(0, 8), clBlack);
}

// An ellipse wholly on the bitmap is written row by row without clipping; one that the left or
// right edge cuts goes through the clipped spans. Both must give the same pixels where both show.
TEST(CanvasEllipse, AWholeEllipseAndOneCutByAnEdgeAgreeOnEveryPixelBothShow)
{
    const int sizes[][2] = {{6, 6}, {7, 5}, {1, 1}, {2, 9}, {13, 13}, {20, 3}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        TBitmap whole;
        whole.SetSize(40, 20);
        whole.Canvas.Pen.SetColor(kPen);
        whole.Canvas.Brush.SetColor(kBrush);
        whole.Canvas.Ellipse(10, 2, 10 + w, 2 + h);
        for (const int left : {-5, -3, -1, 41 - w, 43 - w, 45 - w}) { // cut by the left or the right edge
            TBitmap cut;
            cut.SetSize(40, 20);
            cut.Canvas.Pen.SetColor(kPen);
            cut.Canvas.Brush.SetColor(kBrush);
            cut.Canvas.Ellipse(left, 2, left + w, 2 + h);
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 40; ++x) {
                    const int from = x - left + 10; // the pixel of the whole ellipse that lands here
                    const TColor expected = from >= 0 && from < 40 ? whole.Canvas.Pixels(from, y) : clBlack;
                    ASSERT_EQ(cut.Canvas.Pixels(x, y), expected)
                        << w << "x" << h << " at left " << left << ", pixel " << x << "," << y;
                }
        }
    }
}

TEST_F(Canvas, LineLeavesOutItsEndPoint)
{
    bmp.Canvas.Pen.SetColor(clRed);
    bmp.Canvas.MoveTo(1, 1);
    bmp.Canvas.LineTo(6, 1);
    for (int x = 1; x < 6; ++x)
        EXPECT_EQ(At(x, 1), clRed) << x;
    EXPECT_EQ(At(6, 1), clBlack);
    EXPECT_EQ(bmp.Canvas.PenPos().X, 6);

    bmp.Canvas.MoveTo(2, 3);
    bmp.Canvas.LineTo(6, 7); // diagonal
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(At(2 + i, 3 + i), clRed) << i;
    EXPECT_EQ(At(6, 7), clBlack);
}

TEST_F(Canvas, LineFromFarOutsideIsClippedToTheSamePixelsAsAShortOne)
{
    TBitmap ref;
    ref.SetSize(20, 16);
    ref.Canvas.Pen.SetColor(clRed);
    ref.Canvas.MoveTo(-1000000, 8);
    ref.Canvas.LineTo(1000000, 8);
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(ref.Canvas.Pixels(x, 8), clRed);
    EXPECT_EQ(ref.Canvas.Pixels(0, 7), clBlack);
}

// Every direction and length from one point, drawn wholly on the bitmap: the pixels are those of
// the exact line with the minor coordinate rounded, halves away from the start, and nothing else.
TEST(CanvasLines, LinesWhollyOnTheBitmapSetTheRoundedPixelsOfTheExactLine)
{
    constexpr int Side = 23, From = 11;
    constexpr std::size_t Pixels = std::size_t{Side} * Side;
    for (int x1 = 0; x1 < Side; ++x1)
        for (int y1 = 0; y1 < Side; ++y1) {
            TBitmap bmp;
            bmp.SetSize(Side, Side);
            bmp.Canvas.Pen.SetColor(clRed);
            bmp.Canvas.MoveTo(From, From);
            bmp.Canvas.LineTo(x1, y1);
            std::vector<TPixel> expected(Pixels, ColorToPixel(clBlack));
            const int dx = x1 - From, dy = y1 - From, major = std::max(std::abs(dx), std::abs(dy));
            for (int i = 0; i < major; ++i) {
                // The offset along the minor axis: i * minor / major rounded, halves away from the start.
                const auto along
                    = [&](int d) { return (d < 0 ? -1 : 1) * ((2 * i * std::abs(d) + major) / (2 * major)); };
                const int x = std::abs(dx) >= std::abs(dy) ? From + (dx < 0 ? -i : i) : From + along(dx);
                const int y = std::abs(dx) >= std::abs(dy) ? From + along(dy) : From + (dy < 0 ? -i : i);
                expected[(static_cast<std::size_t>(y) * Side) + static_cast<std::size_t>(x)] = ColorToPixel(clRed);
            }
            ASSERT_EQ(bmp.PixelData(), expected) << "line to " << x1 << "," << y1;
        }
}

// Overlapping figures of different colours, lines steep and flat, in both directions, from far
// off and ending in the bitmap, drawn on the whole bitmap and then band by band on canvases of
// their own: the bands together must give every pixel, and each band only its own rows.
TEST(CanvasBands, FiguresDrawnBandByBandGiveTheSamePixelsAsOnTheWholeBitmap)
{
    const auto draw = [](TCanvas& c) {
        c.Pen.SetColor(clGreen);
        c.Brush.SetColor(clRed);
        c.Rectangle(-3, 2, 14, 30);
        c.Ellipse(5, -4, 25, 12);
        c.Ellipse(0, 9, 7, 16);
        c.Brush.SetColor(clBlue);
        c.FillRect(9, 5, 40, 7);
        c.Pen.SetColor(clWhite);
        const int lines[][4] = {{0, 0, 19, 15}, {19, 0, 0, 15}, {3, 15, 5, 0}, {-500, 3, 700, 11}, {10, -900, 12, 900},
            {17, 14, 2, 13}, {6, 6, 6, 6}, {1000, -1000, -1000, 1000}};
        for (const auto& l : lines) {
            c.MoveTo(l[0], l[1]);
            c.LineTo(l[2], l[3]);
        }
        c.SetPixel(4, 7, clSilver);
        c.SetPixel(4, 12, clSilver);
    };
    TBitmap whole;
    whole.SetSize(20, 16);
    draw(whole.Canvas);
    for (const int cut : {-5, 0, 1, 7, 8, 15, 16, 40}) {
        TBitmap banded;
        banded.SetSize(20, 16);
        TCanvas upper(banded), lower(banded);
        upper.SetRows(INT32_MIN, cut);
        lower.SetRows(cut, INT32_MAX);
        draw(upper);
        for (int y = std::max(cut, 0); y < 16; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(banded.Canvas.Pixels(x, y), clBlack) << "the upper band drew at " << x << "," << y;
        draw(lower);
        EXPECT_EQ(banded.PixelData(), whole.PixelData()) << "bands cut at row " << cut;
    }
}

TEST(BitBlt, CopiesTheWholeFrameAndClipsToBothBitmaps)
{
    TBitmap src, dst;
    src.SetSize(4, 3);
    dst.SetSize(4, 3);
    src.Canvas.SetPixel(0, 0, clRed);
    src.Canvas.SetPixel(3, 2, clBlue);
    BitBlt(dst.Canvas, 0, 0, 4, 3, src.Canvas, 0, 0, TRasterOp::SRCCOPY);
    EXPECT_EQ(dst.PixelData(), src.PixelData());
    BitBlt(dst.Canvas, 2, 2, 100, 100, src.Canvas, 0, 0, TRasterOp::SRCCOPY);
    EXPECT_EQ(dst.Canvas.Pixels(2, 2), clRed);
}

TEST(Colors, ConvertBetweenColourValuesAndScreenPixels)
{
    EXPECT_EQ(ColorToPixel(0x00FFA57D), 0xFF7DA5FFu); // light blue: red 125, green 165, blue 255
    EXPECT_EQ(PixelToColor(ColorToPixel(0x00123456)), 0x00123456u);
}
