// The window's frame drawn band by band on any number of threads, more than the machine's cores
// included: the same pixels, cells and canvas as the literal drawing, tick after tick.
#include "programrun.h"
#include "scenes.h"
#include "veskSteer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct TFrameRecord {
    std::vector<vcl::TPixel> Frame, BackBuffer;
    std::vector<std::uint32_t> CellFills, CellMarks;
    std::vector<std::int64_t> Canvas;
    bool operator==(const TFrameRecord&) const = default;
};

struct TFrameCase {
    const char* Name;
    int Width, Height;
};

// Discs of four colours and several sizes overlapping (so the order they are drawn in shows),
// agents beyond the edges, lines long and short across any band's cut, the cells marked; the
// lines switched off for a tick and the agents' count changed between ticks.
std::vector<TFrameRecord> RunFrames(const TFrameCase& c, bool fast, int threads)
{
    const std::string layout = LayoutWithImageSize(c.Width, c.Height);
    TProgramRun run(120, layout.c_str(), [](const std::string&) {});
    run.Settings().Enabled = fast;
    run.Settings().Threads = threads;
    run.Settings().DrawParallelFrom = 1;
    TRuziVeduz& f = run.Form();
    std::mt19937 rng(11);
    const vcl::TColor colors[] = {vcl::clRed, vcl::clBlue, vcl::clWhite, vcl::clSilver};
    for (int i = 0; i < 1200; ++i) {
        const double v = std::uniform_int_distribution<int>(-20, 20)(rng) * 0.1;
        TAgent* a = PlaceAgent(f, std::uniform_int_distribution<int>(-20, c.Width + 20)(rng),
            std::uniform_int_distribution<int>(-20, c.Height + 20)(rng), v, -v);
        a->SetColor(colors[i % 4]);
        if (i % 7 == 0)
            a->SetRadius(1 + i % 6);
    }
    f.ScrollBarInterakt->SetPosition(90);
    f.ImagePaint->MouseMove({}, c.Width / 2, c.Height / 2);
    SetChecks(f, true, true, true);
    std::vector<TFrameRecord> records;
    for (int t = 0; t < 6; ++t) {
        SetChecks(f, true, true, t != 2);
        if (t == 4)
            f.Button_Delete->Click();
        run.Idle();
        TFrameRecord r;
        r.Frame = f.ImagePaint->Canvas().Bitmap().PixelData();
        r.BackBuffer = BackBuffer->PixelData();
        for (std::size_t i = 0; i < Cells.size(); ++i)
            for (std::size_t j = 0; j < Cells[i].size(); ++j) {
                r.CellFills.push_back(Cells[i][j]->FillColor());
                r.CellMarks.push_back(static_cast<std::uint32_t>(CellMarks[i][j]));
            }
        const vcl::TCanvas& canvas = BackBuffer->Canvas;
        r.Canvas = {canvas.Pen.Color(), canvas.Pen.Width(), canvas.Brush.Color(), canvas.PenPos().X, canvas.PenPos().Y};
        records.push_back(std::move(r));
    }
    return records;
}

class FrameBandsTest : public ::testing::TestWithParam<TFrameCase> {};

TEST_P(FrameBandsTest, EveryThreadCountDrawsTheLiteralFrame)
{
    const std::vector<TFrameRecord> literal = RunFrames(GetParam(), false, 1);
    for (const int threads : {1, 2, 3, 5, 8, 16, 64}) {
        const std::vector<TFrameRecord> fast = RunFrames(GetParam(), true, threads);
        ASSERT_EQ(fast.size(), literal.size());
        for (std::size_t t = 0; t < literal.size(); ++t) {
            EXPECT_TRUE(fast[t].Frame == literal[t].Frame) << threads << " threads, tick " << t + 1;
            EXPECT_TRUE(fast[t].BackBuffer == literal[t].BackBuffer) << threads << " threads, tick " << t + 1;
            EXPECT_EQ(fast[t].CellFills, literal[t].CellFills) << threads << " threads, tick " << t + 1;
            EXPECT_EQ(fast[t].CellMarks, literal[t].CellMarks) << threads << " threads, tick " << t + 1;
            EXPECT_EQ(fast[t].Canvas, literal[t].Canvas) << threads << " threads, tick " << t + 1;
        }
    }
}

// A picture of fewer rows than the most threads leaves some threads without a band.
const TFrameCase kFrameCases[] = {{"FullArea", 800, 600}, {"FewerRowsThanThreads", 320, 37}};

INSTANTIATE_TEST_SUITE_P(Sizes, FrameBandsTest, ::testing::ValuesIn(kFrameCases),
    [](const ::testing::TestParamInfo<TFrameCase>& info) { return std::string(info.param.Name); });

} // namespace
