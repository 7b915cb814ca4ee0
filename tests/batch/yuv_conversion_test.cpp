// Tests of the RGB to yuv420p conversion of video frames: BT.709 values, and that converting only changed blocks
// changes nothing.
#include "output/yuv_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct TPlanes {
    int Width, Height, ChromaWidth, ChromaHeight;
    std::vector<std::uint8_t> Y, U, V;

    TPlanes(int w, int h)
        : Width(w), Height(h), ChromaWidth((w + 1) / 2), ChromaHeight((h + 1) / 2),
          Y(static_cast<std::size_t>(w * h), 0xAA), U(static_cast<std::size_t>(ChromaWidth * ChromaHeight), 0xAA),
          V(U.size(), 0xAA)
    {
    }
    batch::TYuvPlanes View() { return {Y.data(), U.data(), V.data(), Width, ChromaWidth, ChromaWidth}; }
};

vcl::TPixel Rgb(int r, int g, int b)
{
    return 0xff000000u | static_cast<vcl::TPixel>(r << 16 | g << 8 | b);
}

// The values BT.709 in limited range gives, worked out in floating point.
int ExpectedY(double r, double g, double b)
{
    return static_cast<int>(std::lround(16 + 219 * (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255));
}
int ExpectedU(double r, double g, double b)
{
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return static_cast<int>(std::lround(128 + 224 * (b - y) / (2 * (1 - 0.0722)) / 255));
}
int ExpectedV(double r, double g, double b)
{
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return static_cast<int>(std::lround(128 + 224 * (r - y) / (2 * (1 - 0.2126)) / 255));
}

TEST(YuvConversion, GivesBt709InLimitedRangeWithChromaAveragedOverEachBlock)
{
    // The program's own colours (black, the grid's greens, the agents' red, white) and a few others.
    const vcl::TPixel colours[] = {Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255),
        Rgb(0, 128, 0), Rgb(0, 64, 0), Rgb(128, 128, 128), Rgb(192, 192, 192), Rgb(17, 200, 99)};
    // 18 x 3: a whole block of 16 x 2 pixels, a narrower one beside it, and a lone last row.
    for (const vcl::TPixel c : colours) {
        SCOPED_TRACE(c);
        vcl::TBitmap frame;
        frame.SetSize(18, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 18; ++x)
                frame.ScanLine(y)[x] = c;
        TPlanes planes(18, 3);
        batch::TYuvConverter().Convert(frame, planes.View());
        const auto r = static_cast<int>((c >> 16) & 0xff), g = static_cast<int>((c >> 8) & 0xff),
                   b = static_cast<int>(c & 0xff);
        EXPECT_EQ(planes.Y, std::vector<std::uint8_t>(planes.Y.size(), static_cast<std::uint8_t>(ExpectedY(r, g, b))));
        EXPECT_EQ(planes.U, std::vector<std::uint8_t>(planes.U.size(), static_cast<std::uint8_t>(ExpectedU(r, g, b))));
        EXPECT_EQ(planes.V, std::vector<std::uint8_t>(planes.V.size(), static_cast<std::uint8_t>(ExpectedV(r, g, b))));
    }
    // A block's chroma is that of its average colour; an odd last column and row count twice.
    vcl::TBitmap frame;
    frame.SetSize(3, 1);
    frame.ScanLine(0)[0] = Rgb(255, 0, 0);
    frame.ScanLine(0)[1] = Rgb(0, 0, 0);
    frame.ScanLine(0)[2] = Rgb(0, 0, 255);
    TPlanes planes(3, 1);
    batch::TYuvConverter().Convert(frame, planes.View());
    EXPECT_EQ(planes.U[0], ExpectedU(127.5, 0, 0));
    EXPECT_EQ(planes.V[0], ExpectedV(127.5, 0, 0));
    EXPECT_EQ(planes.U[1], ExpectedU(0, 0, 255));
    EXPECT_EQ(planes.V[1], ExpectedV(0, 0, 255));
}

// Frames that change a little from one to the next, converted in turn into the same planes,
// end up exactly as a conversion of each frame from scratch, whatever the size.
TEST(YuvConversion, ConvertingOnlyChangedBlocksGivesTheWholeConversion)
{
    const struct {
        int Width, Height;
    } sizes[] = {{800, 600}, {727, 545}, {17, 3}, {1, 1}, {16, 2}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.Width) + " x " + std::to_string(s.Height));
        vcl::TBitmap frame;
        frame.SetSize(s.Width, s.Height); // black
        batch::TYuvConverter converter;
        TPlanes kept(s.Width, s.Height);
        std::uint32_t seed = 12345;
        for (int f = 0; f < 6; ++f) {
            // A few pixels anywhere, the last one of the frame among them from the third frame on.
            for (int k = 0; k < 5; ++k) {
                seed = seed * 1664525u + 1013904223u;
                const auto i = static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(s.Width * s.Height));
                frame.ScanLine(i / s.Width)[i % s.Width] = Rgb(static_cast<int>(seed >> 24), f * 40, 200);
            }
            if (f >= 2)
                frame.ScanLine(s.Height - 1)[s.Width - 1] = Rgb(f * 50, 255, 0);
            converter.Convert(frame, kept.View());
            TPlanes fresh(s.Width, s.Height);
            batch::TYuvConverter().Convert(frame, fresh.View());
            EXPECT_EQ(kept.Y, fresh.Y) << "frame " << f;
            EXPECT_EQ(kept.U, fresh.U) << "frame " << f;
            EXPECT_EQ(kept.V, fresh.V) << "frame " << f;
            if (f > 0 && s.Width * s.Height > 10 * 32) {
                EXPECT_LE(converter.ConvertedBlocks(), 6) << "frame " << f;
            }
        }
        // A frame equal to the previous one converts nothing; after Forget, everything.
        converter.Convert(frame, kept.View());
        EXPECT_EQ(converter.ConvertedBlocks(), 0);
        converter.Forget();
        converter.Convert(frame, kept.View());
        EXPECT_EQ(converter.ConvertedBlocks(), converter.Blocks());
    }
}

} // namespace
