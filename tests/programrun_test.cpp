// One run of the program: start-up and shut-down in order, and runs that live side by side.
#include "programrun.h"
#include "scenes.h"
#include "vcl/rtl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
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
        s.Agents.insert(s.Agents.end(),
            {a.X, a.Y, std::bit_cast<std::int64_t>(a.VX), std::bit_cast<std::int64_t>(a.VY),
                std::bit_cast<std::int64_t>(a.MinDist), a.Dist, static_cast<std::int64_t>(a.Neighbors.size())});
        s.Agents.insert(s.Agents.end(), a.Neighbors.begin(), a.Neighbors.end());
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
    ASSERT_GT(alone.Agents.size(), 7u * 300);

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

// Settings that differ in everything a run may set: the literal passes, one thread with the widest
// scan, and more threads than the machine may have with every stage split at any size.
TFastSettings SettingsOf(int which)
{
    TFastSettings s;
    if (which == 0)
        s.Enabled = false;
    if (which == 1) {
        s.Threads = 1;
        s.SimdLanes = 16;
    }
    if (which == 2) {
        s.Threads = 3;
        s.SimdLanes = 1;
        s.NeighborParallelFrom = s.MoveParallelFrom = s.MarkParallelFrom = s.DrawParallelFrom = 1;
    }
    return s;
}

TEST(ProgramRun, RunsWithTheirOwnSettingsInterleavedOrOnTwoThreadsEndAsEachRunAlone)
{
    constexpr int Steps = 16;
    std::vector<TSnapshot> alone;
    for (int which = 0; which < 3; ++which) {
        TProgramRun run;
        run.Settings() = SettingsOf(which);
        for (int k = 0; k < Steps; ++k)
            Step(run, k);
        alone.push_back(Snap(run));
    }

    {
        SCOPED_TRACE("interleaved on one thread");
        std::vector<std::unique_ptr<TProgramRun>> runs;
        for (int which = 0; which < 3; ++which) {
            runs.push_back(std::make_unique<TProgramRun>());
            runs.back()->Settings() = SettingsOf(which);
        }
        for (int k = 0; k < Steps; ++k)
            for (const auto& run : runs)
                Step(*run, k);
        for (int which = 0; which < 3; ++which)
            EXPECT_EQ(Snap(*runs[static_cast<std::size_t>(which)]), alone[static_cast<std::size_t>(which)])
                << "settings " << which;
        // Each run's threads and list storage are its own: the literal run has neither.
        EXPECT_EQ(runs[0]->FastPaths().Pool.Helpers(), 0);
        EXPECT_EQ(runs[0]->FastPaths().Lists.Bytes(), 0u);
        EXPECT_EQ(runs[1]->FastPaths().Pool.Helpers(), 0);
        EXPECT_GT(runs[1]->FastPaths().Lists.Bytes(), 0u);
        // Three threads, as far as the processors this process may use allow.
        const TThreadPool& pool = runs[2]->FastPaths().Pool;
        EXPECT_EQ(pool.Helpers(), std::min(3, pool.Running()) - 1);
    }

    {
        SCOPED_TRACE("each on a thread of its own, the calls taking turns under one lock");
        TProgramRun literal, split;
        literal.Settings() = SettingsOf(0);
        split.Settings() = SettingsOf(2);
        std::mutex runs;
        const auto drive = [&runs](TProgramRun& run) {
            for (int k = 0; k < Steps; ++k) {
                const std::lock_guard<std::mutex> lock(runs);
                Step(run, k);
            }
        };
        std::thread first(drive, std::ref(literal)), second(drive, std::ref(split));
        first.join();
        second.join();
        EXPECT_EQ(Snap(literal), alone[0]);
        EXPECT_EQ(Snap(split), alone[2]);
    }
    EXPECT_EQ(alone[0], alone[1]) << "the fast paths must give what the literal passes give";
    EXPECT_EQ(alone[0], alone[2]) << "the fast paths must give what the literal passes give";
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

TEST(ProgramRun, SeedsStartFarApartOnTheSequenceAndSeedZeroIsTheProgramsOwnStart)
{
    EXPECT_EQ(RandomStateOfSeed(0), 0u);
    // Neighbouring seeds do not start a few draws apart on one sequence, as seed + 1 would.
    for (std::uint32_t seed : {1u, 2u, 3u, 1000u, 4294967295u}) {
        const std::uint32_t next = RandomStateOfSeed(seed == 4294967295u ? 1 : seed + 1);
        vcl::TRandomSequence sequence{RandomStateOfSeed(seed)};
        for (int draw = 0; draw < 100000; ++draw) {
            ASSERT_NE(sequence.Seed, next) << seed << " after " << draw << " draws";
            sequence.Next(1);
        }
    }
    // A run's seed is its own: seeding one run leaves another's numbers alone.
    TProgramRun a, b;
    a.Seed(7);
    b.MakeCurrent();
    EXPECT_EQ(vcl::RandSeed, 0u);
    a.MakeCurrent();
    EXPECT_EQ(vcl::RandSeed, RandomStateOfSeed(7));
}
