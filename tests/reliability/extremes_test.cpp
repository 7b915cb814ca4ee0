// Agents and the pointer at the ends of the 32-bit range: the tick's distances, forces, wrap and lines must neither
// overflow nor part the indexed passes from the plain ones.
//
// A user cannot put agents out there ("Create Pts" places them in a fixed band, and every tick
// wraps them back), but the mouse can be anywhere, and these scenes hold every distance, offset
// and square of the tick at its largest. Run under the sanitizers, any signed overflow stops it.
#include "../form_fixture.h"

#include "vcl/rtl.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t Lo = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Hi = std::numeric_limits<std::int32_t>::max();

struct TPoint {
    std::int32_t X, Y;
};

struct TScene {
    const char* Name; // the scene's part of the test name
    std::vector<TPoint> Agents;
    TPoint Mouse;
};

// In failure messages, the scene's name rather than its bytes.
void PrintTo(const TScene& scene, std::ostream* os)
{
    *os << scene.Name;
}

const TScene Scenes[] = {
    {"FourCornersOfThePlanePointerAtTheOppositeEnd", {{Lo, Lo}, {Hi, Hi}, {Lo, Hi}, {Hi, Lo}}, {Hi, Lo}},
    {"AgentsOnTheAreaPointerAtTheFarCorner", {{400, 300}, {401, 300}, {430, 300}}, {Lo, Lo}},
    {"AnAgentAtEachEndOfOneRowClosePairsBetween", {{Lo, 0}, {Lo + 1, 0}, {0, 0}, {3, 4}, {Hi - 1, 0}, {Hi, 0}},
        {Hi, 0}},
    {"AgentsAndPointerTogetherAtTheTopEnd", {{Hi, Hi}, {Hi - 3, Hi - 4}, {Hi - 150, Hi}}, {Hi, Hi}},
    {"AgentsAndPointerTogetherAtTheBottomEnd", {{Lo, Lo}, {Lo + 6, Lo}, {Lo + 100, Lo + 100}}, {Lo + 10, Lo}},
};

class ExtremeCoordinates : public FormTest, public ::testing::WithParamInterface<TScene> {
protected:
    struct TAgentState {
        std::int32_t X, Y;
        double VX, VY, MinDist;
        std::vector<std::int32_t> Neighbors;
        bool operator==(const TAgentState& o) const
        {
            // Bits, not values: +0.0 and -0.0 must not pass for each other.
            const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
            return X == o.X && Y == o.Y && bits(VX) == bits(o.VX) && bits(VY) == bits(o.VY)
                && bits(MinDist) == bits(o.MinDist) && Neighbors == o.Neighbors;
        }
    };

    struct TOutcome {
        std::vector<TAgentState> Agents;
        std::vector<vcl::TPixel> Frame;
    };

    // Three ticks of the scene with every option on and both radii at their largest, the
    // pointer flipped to pulling halfway.
    TOutcome Play(const TScene& scene, bool fast)
    {
        Open();
        Run->Settings().Enabled = fast;
        SetChecks(true, true, true);
        Form->ScrollBar1->SetPosition(200);
        Form->ScrollBarInterakt->SetPosition(200);
        for (const TPoint& p : scene.Agents)
            Place(p.X, p.Y, 1, -1);
        Form->ImagePaint->MouseMove(0, scene.Mouse.X, scene.Mouse.Y);
        Tick();
        Form->Button2->MouseUp(vcl::TMouseButton::mbRight, 0, 0, 0);
        Tick(2);
        TOutcome out;
        for (std::int32_t i = 0; i < Form->Agents->Count(); ++i) {
            const TAgent& a = Agent(i);
            out.Agents.push_back({a.X, a.Y, a.VX, a.VY, a.MinDist, {a.Neighbors.begin(), a.Neighbors.end()}});
        }
        out.Frame = Form->ImagePaint->Canvas().Bitmap().PixelData();
        return out;
    }
};

TEST_P(ExtremeCoordinates, TicksWithoutOverflowAndBothKindsOfPassAgree)
{
    const TScene& scene = GetParam();
    const TOutcome fast = Play(scene, true);
    const TOutcome plain = Play(scene, false);
    EXPECT_TRUE(Errors.empty()) << Errors.front();
    ASSERT_EQ(fast.Agents.size(), scene.Agents.size());
    EXPECT_TRUE(fast.Agents == plain.Agents);
    EXPECT_TRUE(fast.Frame == plain.Frame);
    // Wherever they started, three ticks later every agent has been wrapped onto the area and
    // moved at most a few pixels off it.
    for (const TAgentState& a : fast.Agents) {
        EXPECT_GE(a.X, BoundLeft - 30);
        EXPECT_LE(a.X, BoundRight + 30);
        EXPECT_GE(a.Y, BoundTop - 30);
        EXPECT_LE(a.Y, BoundBottom + 30);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ExtremeCoordinates, ::testing::ValuesIn(Scenes),
    [](const ::testing::TestParamInfo<TScene>& info) { return std::string(info.param.Name); });

// The distance itself at its largest: opposite corners of the plane, 2^32 - 1 apart on each axis.
TEST(ExtremeDistance, OppositeCornersOfThePlaneAreRoundedExactly)
{
    // sqrt(2) * (2^32 - 1) = 6074000998.5... to the nearest whole number.
    EXPECT_EQ(PointDistance(Lo, Lo, Hi, Hi), 6074000999);
    EXPECT_EQ(PointDistance(Hi, Hi, Lo, Lo), 6074000999);
    EXPECT_EQ(PointDistance(Lo, 0, Hi, 0), 4294967295);
}

} // namespace
