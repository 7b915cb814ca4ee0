// One run of the program: start-up and shut-down in order, and runs that live side by side.
#include "programrun.h"
#include "scenes.h"
#include "vcl/rtl.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// What a run shows after some clicks and ticks: every agent and the frame.
struct TSnapshot {
    std::vector<std::int64_t> Agents;
    std::vector<vcl::TPixel> Frame;
    std::uint32_t Seed = 0;
    bool operator==(const TSnapshot&) const = default;
};

TSnapshot Snap(TProgramRun& run)
{
    run.MakeCurrent();
    TSnapshot s;
    const TRuziVeduz& f = run.Form();
    for (std::int32_t i = 0; i < f.Agents->Count(); ++i) {
        const TAgent& a = *(*f.Agents)[i];
        s.Agents.insert(s.Agents.end(), {a.X, a.Y, static_cast<std::int64_t>(a.VX * 1e6), a.Dist});
    }
    s.Frame = f.ImagePaint->Picture()->PixelData();
    s.Seed = vcl::RandSeed;
    return s;
}

// The same session step by step; step k of a run never depends on anything but its own earlier steps.
void Step(TProgramRun& run, int k)
{
    run.MakeCurrent();
    TRuziVeduz& f = run.Form();
    switch (k % 4) {
    case 0:
        f.Button_Create->Click();
        break;
    case 1:
        f.ImagePaint->MouseMove(0, 100 + 37 * k, 280);
        break;
    case 2:
        f.ScrollBarInterakt->SetPosition(20 + k);
        break;
    default:
        SetChecks(f, true, k % 8 == 3, true);
        break;
    }
    for (int t = 0; t < 5; ++t)
        run.Idle();
}

} // namespace

TEST(ProgramRun, RunsInterleavedStepByStepEndAsEachRunAlone)
{
    TSnapshot alone;
    {
        TProgramRun run;
        for (int k = 0; k < 12; ++k)
            Step(run, k);
        alone = Snap(run);
    }
    ASSERT_EQ(alone.Agents.size(), 4u * 300);

    TProgramRun a, b;
    std::vector<std::string> errorsOfC;
    TProgramRun c(96, RuziVeduzLayout, [&](const std::string& m) { errorsOfC.push_back(m); });
    for (int k = 0; k < 12; ++k) {
        Step(a, k);
        c.MakeCurrent();
        c.Form().Button_Delete->Click(); // refused: only c sees the error, only c's seed is untouched
        Step(b, k);
    }
    EXPECT_EQ(Snap(a), alone);
    EXPECT_EQ(Snap(b), alone);
    EXPECT_EQ(errorsOfC.size(), 12u);
    EXPECT_EQ(Snap(c).Seed, 0u);
    EXPECT_EQ(c.Form().ImagePaint->Width, 640);
}

TEST(ProgramRun, EndingARunGivesBackWhatTheProcessHeldBefore)
{
    vcl::RandSeed = 77;
    std::vector<std::string> outer;
    vcl::Application.ExceptionSink = [&](const std::string& m) { outer.push_back(m); };
    {
        std::vector<std::string> inner;
        TProgramRun run(120, RuziVeduzLayout, [&](const std::string& m) { inner.push_back(m); });
        EXPECT_TRUE(run.IsCurrent());
        EXPECT_EQ(vcl::RandSeed, 0u);
        EXPECT_EQ(GridCols, 80);
        EXPECT_EQ(vcl::Application.MainForm, &run.Form());
        run.Form().Button_Delete->Click();
        EXPECT_EQ(inner, std::vector<std::string>{"List count out of bounds (-100)"});
    }
    EXPECT_EQ(vcl::RandSeed, 77u);
    EXPECT_EQ(GridCols, 0);
    EXPECT_TRUE(Cells.empty());
    EXPECT_EQ(vcl::Application.MainForm, nullptr);
    vcl::Application.ShowErrorMessage("after");
    EXPECT_EQ(outer, std::vector<std::string>{"after"});
    vcl::Application.ExceptionSink = nullptr;
    vcl::RandSeed = 0;
}

TEST(ProgramRun, AWindowThatCannotBeBuiltLeavesNothingBehind)
{
    EXPECT_THROW(TProgramRun(120, "{ not a layout"), std::exception);
    EXPECT_EQ(vcl::Application.MainForm, nullptr);
    EXPECT_TRUE(CellMarks.empty());
    TProgramRun run; // and the next run starts as usual
    EXPECT_EQ(run.Form().Label_Radius->Caption(), "50");
}
