// The tick's indexed neighbour pass and prepared grid picture against the plain ones: same agents, tables and pixels,
// tick after tick.
#include "fast/neighborpass.h"
#include "form_fixture.h"
#include "veskSteer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>

namespace {

#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
constexpr bool Optimised = true;
#else
constexpr bool Optimised = false; // the pairwise scan is slow here: smaller scenes
#endif

// Larger scenes where the build is optimised.
int Scaled(int optimised, int plain)
{
    return Optimised ? optimised : plain;
}

std::uint64_t Mix(std::uint64_t h, std::uint64_t v)
{
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdull;
}

template <class T>
std::uint64_t HashOf(const T* data, std::size_t count, std::uint64_t h = 1)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t v = 0;
        std::memcpy(&v, &data[i], sizeof(T) < 8 ? sizeof(T) : 8);
        h = Mix(h, v);
    }
    return Mix(h, count);
}

struct TAgentRecord {
    std::int32_t X, Y;
    std::uint64_t VX, VY, MinDist; // bit patterns: +0.0 and -0.0 differ
    std::int64_t Dist;
    std::uint64_t Neighbors; // hash of the whole list, its length included
    bool operator==(const TAgentRecord&) const = default;
};

struct TTickRecord {
    std::vector<TAgentRecord> Agents;
    std::uint64_t Positions, SteerTargets, Cells, CellMarks, Frame, BackBuffer, Canvas;
    std::uint32_t Seed;
    std::size_t Errors;
};

// A scene and what happens before each tick; everything is driven through the window as in use.
struct TScenario {
    const char* Name;
    int Width, Height; // the drawing area at 120 ppi
    int Ticks;
    int Threads;
    int Lanes; // candidates at a time: 16 AVX-512, 8 AVX2, 1 scalar (the widest the machine has, at most this)
    std::function<void(TRuziVeduz&)> Setup;
    std::function<void(TRuziVeduz&, int tick)> BeforeTick;
};

// Velocities with fractions, as a swarm has after a while.
double Velocity(std::mt19937& rng)
{
    return std::uniform_int_distribution<int>(-40, 40)(rng) * 0.05;
}

void AddUniform(TRuziVeduz& f, int n, int x0, int y0, int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    for (int i = 0; i < n; ++i)
        PlaceAgent(f, x0 + std::uniform_int_distribution<int>(0, w - 1)(rng),
            y0 + std::uniform_int_distribution<int>(0, h - 1)(rng), Velocity(rng), Velocity(rng));
}

// The scenario's ticks, the run's fast paths set by Configure, with what each tick leaves.
std::vector<TTickRecord> RunScenarioWith(const TScenario& sc, const std::function<void(TFastSettings&)>& Configure)
{
    std::vector<std::string> errors;
    const std::string layout = LayoutWithImageSize(sc.Width, sc.Height);
    TProgramRun run(120, layout.c_str(), [&errors](const std::string& m) { errors.push_back(m); });
    Configure(run.Settings());
    TRuziVeduz& f = run.Form();
    sc.Setup(f);

    std::vector<TTickRecord> records;
    for (int t = 0; t < sc.Ticks; ++t) {
        if (sc.BeforeTick)
            sc.BeforeTick(f, t);
        run.Idle();
        TTickRecord r;
        for (std::int32_t i = 0; i < f.Agents->Count(); ++i) {
            const TAgent& a = *(*f.Agents)[i];
            r.Agents.push_back({a.X, a.Y, std::bit_cast<std::uint64_t>(a.VX), std::bit_cast<std::uint64_t>(a.VY),
                std::bit_cast<std::uint64_t>(a.MinDist), a.Dist, HashOf(a.Neighbors.data(), a.Neighbors.size())});
        }
        r.Positions = HashOf(Positions.data(), Positions.size());
        r.SteerTargets = HashOf(SteerTargets.data(), SteerTargets.size());
        std::uint64_t cells = 1, marks = 1;
        for (std::size_t i = 0; i < Cells.size(); ++i) {
            for (std::size_t j = 0; j < Cells[i].size(); ++j) {
                cells = Mix(Mix(cells, Cells[i][j]->State()), Cells[i][j]->FillColor());
                marks = Mix(marks, static_cast<std::uint32_t>(CellMarks[i][j]));
            }
        }
        r.Cells = cells;
        r.CellMarks = marks;
        const auto& frame = f.ImagePaint->Canvas().Bitmap().PixelData();
        r.Frame = HashOf(frame.data(), frame.size());
        r.BackBuffer = HashOf(BackBuffer->PixelData().data(), BackBuffer->PixelData().size());
        const vcl::TCanvas& c = BackBuffer->Canvas;
        const std::uint64_t canvasState[] = {c.Pen.Color(), static_cast<std::uint64_t>(c.Pen.Width()), c.Brush.Color(),
            static_cast<std::uint32_t>(c.PenPos().X), static_cast<std::uint32_t>(c.PenPos().Y)};
        r.Canvas = HashOf(canvasState, 5);
        r.Seed = vcl::RandSeed;
        r.Errors = errors.size();
        records.push_back(std::move(r));
    }
    return records;
}

// The scenario on the literal steps or on the fast paths with its threads and lanes, every stage
// split wherever it can be, so that small scenes try the split paths too.
std::vector<TTickRecord> RunScenario(const TScenario& sc, bool fast)
{
    return RunScenarioWith(sc, [&](TFastSettings& settings) {
        settings.Enabled = fast;
        settings.Threads = sc.Threads;
        settings.SimdLanes = sc.Lanes;
        settings.NeighborParallelFrom = settings.MoveParallelFrom = settings.MarkParallelFrom
            = settings.DrawParallelFrom = settings.SizeParallelFrom = 1;
    });
}

void PrintTo(const TScenario& sc, std::ostream* os)
{
    *os << sc.Name;
}

class TickEquivalenceTest : public ::testing::TestWithParam<TScenario> {};

const TScenario kScenarios[] = {
    {"ClickedBandWithEveryOverlay", 800, 600, 12, 2, 16,
        [](TRuziVeduz& f) {
            for (int k = 0; k < Scaled(50, 15); ++k)
                f.Button_Create->Click();
            f.ImagePaint->MouseMove({}, 400, 300);
            SetChecks(f, true, true, true);
        },
        nullptr},
    {"ClickedBandOnOneThreadWithoutSimd", 800, 600, 8, 1, 1,
        [](TRuziVeduz& f) {
            for (int k = 0; k < Scaled(30, 10); ++k)
                f.Button_Create->Click();
            f.ImagePaint->MouseMove({}, 400, 275);
            SetChecks(f, true, true, true);
        },
        nullptr},
    {"UniformAtTheSmallestRadius", 800, 600, 8, 2, 8,
        [](TRuziVeduz& f) {
            AddUniform(f, Scaled(4000, 1500), 0, 0, 800, 600, 1);
            f.ScrollBarInterakt->SetPosition(5);
            SetChecks(f, true, true, true);
        },
        nullptr},
    {"UniformAtTheLargestRadius", 800, 600, 5, 2, 16,
        [](TRuziVeduz& f) {
            AddUniform(f, Scaled(2500, 800), 0, 0, 800, 600, 2);
            f.ScrollBarInterakt->SetPosition(200);
            f.ImagePaint->MouseMove({}, -500, -500); // far outside: every agent is jittered
            SetChecks(f, true, true, true);
        },
        nullptr},
    {"RadiiStepThroughTheRange", 800, 600, 14, 2, 8,
        [](TRuziVeduz& f) {
            AddUniform(f, Scaled(2000, 600), 100, 100, 300, 200, 3);
            SetChecks(f, true, false, true);
        },
        [](TRuziVeduz& f, int t) { f.ScrollBarInterakt->SetPosition(5 + t * 15); }},
    {"AgentsStackedOnOneSpot", 800, 600, 10, 2, 1,
        [](TRuziVeduz& f) {
            for (int i = 0; i < 300; ++i)
                PlaceAgent(f, 400, 300, (i % 3) - 1, (i % 5) * 0.25);
            for (int i = 0; i < 200; ++i)
                PlaceAgent(f, 403, 300 + i % 4, 0.5, -0.5);
            AddUniform(f, 500, 380, 280, 40, 40, 4);
            f.ImagePaint->MouseMove({}, 700, 500);
            SetChecks(f, true, true, true);
        },
        nullptr},
    {"AgentsBeyondTheBoundsAndFarOff", 800, 600, 6, 2, 16,
        [](TRuziVeduz& f) {
            AddUniform(f, 600, -60, -60, 920, 720, 5);
            const std::int32_t far[][2] = {{-2000000000, 5}, {2000000000, 2000000000}, {-1000000, 300},
                {400, 1500000000}, {2147483647, -2147483647 - 1}, {810, 300}, {-7, -7}, {800, 600}, {799, 599}, {0, 0}};
            for (const auto& p : far)
                PlaceAgent(f, p[0], p[1], 1, -1);
            AddUniform(f, 300, 0, 0, 800, 600, 6);
            SetChecks(f, true, true, true);
        },
        nullptr},
    {"MouseInsideTheSwarmPullingAndPushing", 800, 600, 12, 2, 8,
        [](TRuziVeduz& f) {
            for (int k = 0; k < Scaled(20, 8); ++k)
                f.Button_Create->Click();
            f.ScrollBar1->SetPosition(200);
            f.ImagePaint->MouseMove({}, 300, 270);
            SetChecks(f, true, true, true);
        },
        [](TRuziVeduz& f, int t) {
            if (t % 4 == 2)
                f.Button2->MouseUp(vcl::TMouseButton::mbLeft, {}, 0, 0);
            f.ImagePaint->MouseMove({}, 300 + 20 * t, 270);
        }},
    {"OverlaysAndSwarmingSwitchedAndAgentsAddedAndDeleted", 800, 600, 16, 2, 16,
        [](TRuziVeduz& f) {
            for (int k = 0; k < Scaled(10, 5); ++k)
                f.Button_Create->Click();
            f.ImagePaint->MouseMove({}, 400, 300);
        },
        [](TRuziVeduz& f, int t) {
            SetChecks(f, t % 5 != 3 && t % 5 != 4, t % 3 != 0, t % 4 != 1);
            if (t == 4)
                f.Button_Create->Click(); // while swarming is off: lines from leftovers
            if (t == 9)
                f.Button_Delete->Click();
            if (t == 11)
                f.ScrollBarInterakt->SetPosition(120); // changes which leftover lines show
        }},
    {"AgentsReplacedBetweenTicksWithoutAPass", 800, 600, 8, 2, 16,
        [](TRuziVeduz& f) {
            for (int k = 0; k < Scaled(20, 8); ++k)
                f.Button_Create->Click();
            f.ImagePaint->MouseMove({}, 400, 300);
        },
        [](TRuziVeduz& f, int t) {
            // Every other tick runs no pass, after the last hundred agents were replaced by new
            // ones: as many agents as the last pass saw, but lines only from the older ones' lists.
            SetChecks(f, t % 2 == 0, true, true);
            if (t % 2 == 1) {
                f.Button_Delete->Click();
                f.Button_Create->Click();
            }
        }},
    {"DrawingAreaNotAMultipleOfTen", 537, 413, 8, 2, 8,
        [](TRuziVeduz& f) {
            AddUniform(f, 900, -10, -10, 560, 440, 7);
            f.ImagePaint->MouseMove({}, 530, 400);
            SetChecks(f, true, true, true);
        },
        nullptr},
    {"GridOfTooFewRowsToMark", 24, 24, 6, 2, 16,
        [](TRuziVeduz& f) {
            AddUniform(f, 60, -5, -5, 35, 35, 8);
            SetChecks(f, true, true, true);
        },
        nullptr},
    {"NoAgentsAtAll", 800, 600, 3, 2, 16, [](TRuziVeduz& f) { SetChecks(f, true, true, true); }, nullptr},
};

// Every agent, table and pixel of one tick of two runs, the first difference in the agents told.
void ExpectSameTick(const TTickRecord& a, const TTickRecord& b, const char* aName, const char* bName)
{
    ASSERT_EQ(a.Agents.size(), b.Agents.size());
    for (std::size_t i = 0; i < a.Agents.size(); ++i)
        ASSERT_TRUE(a.Agents[i] == b.Agents[i])
            << "agent " << i << ": " << aName << " X " << a.Agents[i].X << " Y " << a.Agents[i].Y << " Dist "
            << a.Agents[i].Dist << ", " << bName << " X " << b.Agents[i].X << " Y " << b.Agents[i].Y << " Dist "
            << b.Agents[i].Dist;
    EXPECT_EQ(a.Positions, b.Positions);
    EXPECT_EQ(a.SteerTargets, b.SteerTargets);
    EXPECT_EQ(a.Cells, b.Cells);
    EXPECT_EQ(a.CellMarks, b.CellMarks);
    EXPECT_EQ(a.BackBuffer, b.BackBuffer);
    EXPECT_EQ(a.Frame, b.Frame);
    EXPECT_EQ(a.Canvas, b.Canvas);
    EXPECT_EQ(a.Seed, b.Seed);
    EXPECT_EQ(a.Errors, b.Errors);
}

// Two runs tick by tick, up to the first tick that differs.
void ExpectSameTicks(const std::vector<TTickRecord>& a, const std::vector<TTickRecord>& b, const char* aName,
    const char* bName)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t t = 0; t < a.size(); ++t) {
        SCOPED_TRACE("tick " + std::to_string(t + 1));
        ExpectSameTick(a[t], b[t], aName, bName);
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace

TEST_P(TickEquivalenceTest, FastTickLeavesEveryAgentTableAndPixelAsTheLiteralOne)
{
    const TScenario& sc = GetParam();
    const std::vector<TTickRecord> literal = RunScenario(sc, false);
    const std::vector<TTickRecord> fast = RunScenario(sc, true);
    ExpectSameTicks(literal, fast, "literal", "fast");
}

INSTANTIATE_TEST_SUITE_P(Scenes, TickEquivalenceTest, ::testing::ValuesIn(kScenarios),
    [](const ::testing::TestParamInfo<TScenario>& info) { return std::string(info.param.Name); });

// A clicked crowd above every stage's threshold, with every check box ticked, on the run's own
// thresholds: 1, 2, 3, 8 and 16 threads (more than this machine may have: the pool then shares the
// parts out over the threads it runs) leave every agent, list, table and pixel as one thread does.
// Every other tick the interaction radius is at its least, where the grid has cells enough for the
// blocks to be sized in parts too.
TEST(ThreadCountTest, EveryThreadCountLeavesTheSameTicksAsOneThread)
{
    const TFastSettings defaults;
    const std::int32_t largest = std::max({defaults.NeighborParallelFrom, defaults.MoveParallelFrom,
        defaults.MarkParallelFrom, defaults.DrawParallelFrom});
    const int clicks = largest / 100 + 5; // a click makes 100 agents
    const TScenario sc{"ClickedCrowdAboveEveryThreshold", 800, 600, Scaled(8, 4), 1, 16,
        [clicks](TRuziVeduz& f) {
            for (int k = 0; k < clicks; ++k)
                f.Button_Create->Click();
            f.ImagePaint->MouseMove({}, 400, 290);
            SetChecks(f, true, true, true);
        },
        [](TRuziVeduz& f, int t) {
            if (t % 3 == 1)
                f.Button2->MouseUp(vcl::TMouseButton::mbLeft, {}, 0, 0); // pulling, then pushing
            f.ScrollBarInterakt->SetPosition(t % 2 == 0 ? 40 : 5);
        }};
    const auto run = [&sc](int threads) {
        return RunScenarioWith(sc, [threads](TFastSettings& settings) { settings.Threads = threads; });
    };
    const std::vector<TTickRecord> one = run(1);
    ASSERT_EQ(one.size(), static_cast<std::size_t>(sc.Ticks));
    ASSERT_GE(one.front().Agents.size(), static_cast<std::size_t>(largest));
    for (const int threads : {2, 3, 8, 16}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ExpectSameTicks(one, run(threads), "one thread", "more threads");
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(NeighborThresholdTest, SquaredDistanceTestMatchesTheRoundedDistanceForEveryRadius)
{
    std::vector<std::int64_t> radii;
    for (std::int64_t r = 1; r <= 200; ++r)
        radii.push_back(r);
    for (std::int64_t r : {1000, 4095, 4096})
        radii.push_back(r);
    for (std::int64_t r : radii) {
        const std::int64_t t = NeighborThreshold(r);
        // Beyond r + 1 on either axis both sides are false; the large radii are checked near their edge only.
        const std::int64_t lo = r <= 200 ? -(r + 2) : r - 3;
        for (std::int64_t dx = lo; dx <= r + 2; ++dx) {
            for (std::int64_t dy = r <= 200 ? -(r + 2) : 0; dy <= r + 2; ++dy) {
                const bool literal = vcl::RoundedDistance(dx, dy) < r;
                if (literal != (dx * dx + dy * dy <= t))
                    FAIL() << "radius " << r << " dx " << dx << " dy " << dy;
            }
        }
    }
    EXPECT_EQ(NeighborThreshold(0), -1);
    EXPECT_EQ(NeighborThreshold(-3), -1);
    EXPECT_EQ(NeighborThreshold(40), 1560); // 39.497 rounds to 39; 1561 has root 39.509, which rounds to 40
}

// LineTo steps the minor axis incrementally; this is the per-pixel rule it must keep: step i of
// the major axis lands on minor offset round(i * minor / major), halves away from the start.
TEST(LineToTest, IncrementalStepsDrawThePixelsOfThePerPixelRule)
{
    std::mt19937 rng(11);
    vcl::TBitmap drawn, expected;
    drawn.SetSize(64, 48);
    expected.SetSize(64, 48);
    auto reference = [&](std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
        const std::int64_t dx = x1 - x0, dy = y1 - y0;
        const std::int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
        const std::int64_t major = std::max(adx, ady), minor = std::min(adx, ady);
        for (std::int64_t i = 0; i < major; ++i) {
            const std::int64_t step = (2 * i * minor + major) / (2 * major); // short lines: no overflow
            const std::int64_t x = adx >= ady ? x0 + (dx < 0 ? -i : i) : x0 + (dx < 0 ? -step : step);
            const std::int64_t y = adx >= ady ? y0 + (dy < 0 ? -step : step) : y0 + (dy < 0 ? -i : i);
            expected.Canvas.SetPixel(static_cast<std::int32_t>(std::clamp<std::int64_t>(x, -1, 64)),
                static_cast<std::int32_t>(std::clamp<std::int64_t>(y, -1, 48)), vcl::clRed);
        }
    };
    drawn.Canvas.Pen.SetColor(vcl::clRed);
    for (int k = 0; k < 3000; ++k) {
        // Mostly short lines near the bitmap, some from far off (clipped), a few degenerate.
        const int span = k % 10 == 0 ? 3000 : 90;
        auto coord = [&](int lo) { return std::uniform_int_distribution<int>(lo - span, lo + span)(rng); };
        const int x0 = coord(32), y0 = coord(24), x1 = k % 50 == 0 ? x0 : coord(32), y1 = coord(24);
        drawn.Canvas.MoveTo(x0, y0);
        drawn.Canvas.LineTo(x1, y1);
        reference(x0, y0, x1, y1);
        ASSERT_EQ(drawn.PixelData(), expected.PixelData())
            << "line " << k << ": (" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ")";
    }
    // Endpoints 2^32 apart: the walk still finds the visible part, the diagonal x = y.
    vcl::TBitmap far;
    far.SetSize(64, 48);
    far.Canvas.Pen.SetColor(vcl::clRed);
    far.Canvas.MoveTo(-2147483647 - 1, -2147483647 - 1);
    far.Canvas.LineTo(2147483647, 2147483647);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(far.Canvas.Pixels(x, y), x == y ? vcl::clRed : vcl::clBlack) << x << ", " << y;
}
