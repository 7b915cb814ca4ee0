// Shapes and agents: construction, jitter, distances and drawing.
#include "form_fixture.h"

#include "agenten.h"
#include "veskSteer.h"

#include <gtest/gtest.h>

TEST(TAgent, StartsWithEveryFieldZeroOrEmpty)
{
    TAgent a;
    EXPECT_EQ(a.X, 0);
    EXPECT_EQ(a.Y, 0);
    EXPECT_EQ(a.Radius, 0);
    EXPECT_EQ(a.VX, 0.0);
    EXPECT_EQ(a.VY, 0.0);
    EXPECT_EQ(a.Color, 0u);
    EXPECT_EQ(a.Dist, 0);
    EXPECT_EQ(a.MinDist, 0.0);
    EXPECT_TRUE(a.Neighbors.empty());
}

TEST(TAgent, JitterAddsAStepPerAxisFromTwoDrawsVXFirst)
{
    vcl::RandSeed = 0; // the first two draws of RandomInt(3) are 0 and 0: -1 each
    TAgent a;
    a.Jitter(0.1);
    EXPECT_EQ(a.VX, -0.1);
    EXPECT_EQ(a.VY, -0.1);

    // Two draws by hand give the seed that Jitter(0) must also leave: a zero step moves nothing
    // but still uses both numbers, or later draws would shift.
    vcl::RandSeed = 0;
    vcl::RandomInt(3);
    vcl::RandomInt(3);
    const std::uint32_t afterTwo = vcl::RandSeed;
    vcl::RandSeed = 0;
    TAgent b;
    b.SetVX(1.25);
    b.SetVY(-3);
    b.Jitter(0);
    EXPECT_EQ(b.VX, 1.25);
    EXPECT_EQ(b.VY, -3.0);
    EXPECT_EQ(vcl::RandSeed, afterTwo);

    // Repeated calls walk: every value stays on the 0.1 lattice within the number of calls.
    vcl::RandSeed = 99;
    TAgent c;
    for (int i = 1; i <= 50; ++i) {
        const double before = c.VX;
        c.Jitter(0.1);
        const double step = c.VX - before;
        // Sums of 0.1 are not exact in binary, so a step may miss 0 or 0.1 by a rounding error,
        // kept below 1e-12.
        EXPECT_TRUE(std::abs(step) < 1e-12 || std::abs(std::abs(step) - 0.1) < 1e-12) << step;
    }
    // The seed is global; without this the walk's last value would carry over into whatever runs
    // next in the process.
    vcl::RandSeed = 0;
}

TEST(TAgent, DistanceToIsTheRoundedEuclideanDistance)
{
    // The diagonals tell rounding from truncation: 2,2 is 2.83 apart and gives 3, while 29,29 is
    // 41.01 and stays 41.
    const struct {
        int dx, dy;
        std::int64_t d;
    } cases[] = {{0, 0, 0}, {3, 4, 5}, {-3, -4, 5}, {1, 1, 1}, {2, 2, 3}, {28, 28, 40}, {29, 29, 41}};
    TAgent a;
    a.SetX(100);
    a.SetY(200);
    for (const auto& c : cases)
        EXPECT_EQ(a.DistanceTo(100 + c.dx, 200 + c.dy), c.d) << c.dx << "," << c.dy;
    EXPECT_EQ(PointDistance(0, 0, 3, 4), 5);
    EXPECT_EQ(PointDistance(3, 4, 0, 0), 5);
    // Each difference is 4294967295, too wide for 32 bits, and the two squares together pass even
    // 64 bits; the distance is 6074000998.54, rounded up.
    EXPECT_EQ(PointDistance(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), 6074000999LL);
    a.SetX(INT32_MAX);
    EXPECT_EQ(a.DistanceTo(INT32_MIN, 200), 4294967295LL);
}

TEST(TAgent, DrawsADiscInItsBoxWithAGreenRimAndLeavesPenAndBrushSet)
{
    vcl::TBitmap bmp;
    bmp.SetSize(200, 300);
    bmp.Canvas.Pen.SetWidth(4);
    TAgent a;
    a.SetX(100);
    a.SetY(250);
    a.SetRadius(3);
    a.SetColor(vcl::clRed);
    a.Draw(bmp.Canvas);
    EXPECT_EQ(bmp.Canvas.Pen.Width(), 1);
    EXPECT_EQ(bmp.Canvas.Pen.Color(), vcl::clGreen);
    EXPECT_EQ(bmp.Canvas.Brush.Color(), vcl::clRed);
    // Radius 3 round (100, 250) allows x from 97 to 102 and y from 247 to 252: the box leaves out
    // its right and bottom edges.
    for (int y = 240; y < 260; ++y)
        for (int x = 90; x < 110; ++x)
            if (x < 97 || x >= 103 || y < 247 || y >= 253) {
                EXPECT_EQ(bmp.Canvas.Pixels(x, y), vcl::clBlack) << x << "," << y;
            }
    EXPECT_EQ(bmp.Canvas.Pixels(100, 250), vcl::clRed);
    EXPECT_EQ(bmp.Canvas.Pixels(97, 250), vcl::clGreen);
}

TEST_F(FormTest, DrawAgentsPaintsInListOrderAndTouchesNothingWhenEmpty)
{
    Open();
    vcl::TCanvas& canvas = BackBuffer->Canvas;
    // Values that drawing an agent would replace, so a change made with an empty list shows.
    canvas.Pen.SetColor(0x123456);
    canvas.Pen.SetWidth(3);
    canvas.Brush.SetColor(0x654321);
    Form->DrawAgents(canvas);
    EXPECT_EQ(canvas.Pen.Color(), 0x123456u);
    EXPECT_EQ(canvas.Pen.Width(), 3);
    EXPECT_EQ(canvas.Brush.Color(), 0x654321u);

    Place(50, 50)->SetColor(vcl::clRed);
    Place(51, 50)->SetColor(vcl::clBlue); // later agents paint over earlier ones
    Form->DrawAgents(canvas);
    EXPECT_EQ(canvas.Pen.Color(), vcl::clGreen);
    EXPECT_EQ(canvas.Pen.Width(), 1);
    EXPECT_EQ(canvas.Brush.Color(), vcl::clBlue);
    // The discs overlap at this pixel, so red here would mean the first agent was painted last.
    EXPECT_EQ(canvas.Pixels(50, 50), vcl::clBlue);
}
