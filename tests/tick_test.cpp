// The simulation tick: mouse force, jitter, wrap-around, the move, the order of random draws, the frame.
#include "form_fixture.h"

#include <cmath>

namespace {
// Each test places agents, runs ticks and checks velocity, position and random seed. An agent
// inside the mouse radius gets a velocity from its offset to the mouse and draws nothing; any
// other is first blended toward its target if swarming is on, then jittered by two draws. After
// that the position is wrapped and then moved by the rounded velocity. Tests of one step keep the
// others quiet: the mouse is put far outside the area, or a seed is used whose jitter is zero.
struct TForceCase {
    // A sign of 1 pushes the agent away from the mouse; -1 pulls it in and is set through Button2.
    int x, y, mouseX, mouseY, sign;
    double vx, vy;
    // The position after both the wrap and the move.
    int endX, endY;
};
} // namespace

// Each axis is handled by itself: an offset of -15 gives -1.5, which rounds to -2 and moves 385 to
// 383. At 800 the offset of 10 gives velocity 1 first; then the wrap sets 5 and the move makes it
// 6.
TEST_F(FormTest, InsideTheMouseRadiusTheVelocityIsATenthOfTheOffsetRoundedHalfEven)
{
    const TForceCase cases[] = {
        {405, 300, 400, 300, 1, 0, 0, 405, 300}, // offset 5: 0.5 rounds to 0
        {415, 300, 400, 300, 1, 2, 0, 417, 300}, // 15: 1.5 -> 2
        {425, 300, 400, 300, 1, 2, 0, 427, 300}, // 25: 2.5 -> 2
        {426, 300, 400, 300, 1, 3, 0, 429, 300}, // 26: 2.6 -> 3
        {385, 300, 400, 300, 1, -2, 0, 383, 300}, // -15
        {430, 300, 400, 300, 1, 3, 0, 433, 300},
        {430, 300, 400, 300, -1, -3, 0, 427, 300}, // attract
        {400, 315, 400, 300, -1, 0, -2, 400, 313},
        {449, 300, 400, 300, 1, 5, 0, 454, 300}, // distance 49, one below the radius
        {800, 300, 790, 300, 1, 1, 0, 6, 300}, // distance taken before the wrap to 5
        {800, 300, 790, 300, -1, -1, 0, 4, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " sign " << c.sign);
        // The form is opened anew for each case, so a pull chosen through Button2 does not carry
        // over to the next one.
        Open();
        SetChecks(false, false, false);
        if (c.sign < 0)
            Form->Button2->MouseUp(vcl::TMouseButton::mbLeft, 0, 0, 0);
        Form->ImagePaint->MouseMove(0, c.mouseX, c.mouseY);
        Place(c.x, c.y, 7.7, -7.7); // any earlier velocity is replaced
        const std::uint32_t seed = vcl::RandSeed;
        Tick();
        EXPECT_EQ(Agent(0).VX, c.vx);
        EXPECT_EQ(Agent(0).VY, c.vy);
        EXPECT_EQ(Agent(0).X, c.endX);
        EXPECT_EQ(Agent(0).Y, c.endY);
        EXPECT_EQ(vcl::RandSeed, seed) << "the mouse force draws nothing";
        Close();
    }
}

// The radius is exclusive: at a distance of 50 the mouse has no effect. The changed seed shows
// that the jitter ran, even if its draws happen to be zero.
TEST_F(FormTest, AtExactlyTheMouseRadiusTheAgentIsJitteredInstead)
{
    Open();
    SetChecks(false, false, false);
    Form->ImagePaint->MouseMove(0, 400, 300);
    Place(450, 300, 0, 0);
    const std::uint32_t seed = vcl::RandSeed;
    Tick();
    EXPECT_NE(vcl::RandSeed, seed);
    EXPECT_LE(std::abs(Agent(0).VX), 0.1 + 1e-12);
    EXPECT_EQ(Agent(0).X, 450);
}

// Up to 5 from the mouse on both axes, a tenth of the offset is at most 0.5 and rounds to 0, so
// the agents stop there instead of closing in on the mouse.
TEST_F(FormTest, AgentsPulledIntoTheSmallSquareRoundTheMouseComeToRestWithPositiveZero)
{
    Open();
    SetChecks(false, false, false);
    Form->Button2->MouseUp(vcl::TMouseButton::mbLeft, 0, 0, 0);
    Form->ImagePaint->MouseMove(0, 400, 300);
    Place(402, 298, 1, 1);
    Place(395, 305, 1, 1);
    Tick(20);
    EXPECT_EQ(Agent(0).X, 402);
    EXPECT_EQ(Agent(0).Y, 298);
    EXPECT_EQ(Agent(1).X, 395);
    EXPECT_EQ(Agent(1).Y, 305);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Agent(i).VX, 0.0);
        // Rounding a small negative value or negating a zero can give -0.0, which compares equal
        // to 0.0; only the sign bit tells them apart.
        EXPECT_FALSE(std::signbit(Agent(i).VX)) << "a zero force is +0.0";
        EXPECT_FALSE(std::signbit(Agent(i).VY));
    }
}

// A position beyond a bound is set to the opposite bound however far out it was: -100000 becomes
// 795, just as 4 does. Since the move comes after the wrap, an agent may end a tick outside and is
// brought back in the next one.
TEST_F(FormTest, WrapAroundActsOnThePositionBeforeTheMoveAndKeepsTheBoundsThemselves)
{
    const struct {
        int x, y, endX, endY;
    } cases[] = {
        {4, 300, 795, 300},
        {796, 300, 5, 300},
        {5, 300, 5, 300},
        {795, 300, 795, 300},
        {400, 4, 400, 595},
        {400, 596, 400, 5},
        {400, 5, 400, 5},
        {400, 595, 400, 595},
        {-100000, 300, 795, 300},
        {1000000, 2000000, 5, 5},
    };
    Open();
    SetChecks(false, false, false);
    // Far enough away that the mouse force reaches none of the agents.
    Form->ImagePaint->MouseMove(0, -5000, -5000);
    for (const auto& c : cases)
        Place(c.x, c.y); // at rest, a jitter of 0.1 never rounds to a step
    Tick();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Agent(static_cast<int>(i)).X, cases[i].endX) << i;
        EXPECT_EQ(Agent(static_cast<int>(i)).Y, cases[i].endY) << i;
    }
}

TEST_F(FormTest, TheMoveIsTheVelocityRoundedHalfEvenWhileTheVelocityKeepsItsFraction)
{
    const struct {
        double v;
        int step;
    } cases[] = {{0.5, 0}, {-0.5, 0}, {1.5, 2}, {-1.5, -2}, {2.5, 2}, {0.6, 1}, {-2.5, -2}};
    for (const auto& c : cases) {
        Open();
        SetChecks(false, false, false);
        Form->ImagePaint->MouseMove(0, -5000, -5000);
        Place(400, 300, c.v, c.v);
        // The velocity is compared exactly below, so both jitter draws have to come out as zero.
        vcl::RandSeed = SeedForStillJitter();
        Tick();
        EXPECT_EQ(Agent(0).X, 400 + c.step) << c.v;
        EXPECT_EQ(Agent(0).Y, 300 + c.step) << c.v;
        EXPECT_EQ(Agent(0).VX, c.v);
    }
}

// The first agent takes both its draws, VX before VY, before the second takes any. Changing that
// order would alter every run repeated from a seed.
TEST_F(FormTest, EachAgentOutsideTheRadiusDrawsTwiceInListOrderAndNoAgentsDrawNothing)
{
    Open();
    Tick(10);
    EXPECT_EQ(vcl::RandSeed, 0u);

    SetChecks(false, false, false);
    Place(300, 300);
    Place(600, 300);
    double r[4];
    vcl::RandSeed = 4242;
    for (double& v : r)
        v = vcl::RandomInt(3) - 1;
    const std::uint32_t afterFour = vcl::RandSeed;
    // The same seed again, so the tick meets the four numbers recorded above.
    vcl::RandSeed = 4242;
    Tick();
    EXPECT_EQ(Agent(0).VX, 0.0 + r[0] * 0.1);
    EXPECT_EQ(Agent(0).VY, 0.0 + r[1] * 0.1);
    EXPECT_EQ(Agent(1).VX, 0.0 + r[2] * 0.1);
    EXPECT_EQ(Agent(1).VY, 0.0 + r[3] * 0.1);
    EXPECT_EQ(vcl::RandSeed, afterFour);
}

// Lines are on, yet drawing them does not start a pass: both tables stay empty.
TEST_F(FormTest, WithSwarmingOffNoPassRunsAndNoTargetIsRead)
{
    Open();
    SetChecks(false, false, true);
    Form->Button_Create->Click();
    Tick(3);
    EXPECT_TRUE(Positions.empty());
    EXPECT_TRUE(SteerTargets.empty());
}

// Agent 0 ends at (1 + 2) / 2 = 1.5 and (0 - 1) / 2 = -0.5. These values and their halves are
// exact in binary, so plain equality is enough.
TEST_F(FormTest, SwarmingBlendMovesTheVelocityHalfwayToTheNeighboursMean)
{
    Open();
    SetChecks(true, false, false);
    Form->ImagePaint->MouseMove(0, -5000, -5000);
    Place(300, 300, 1.0, 0.0);
    Place(320, 300, 2.0, -1.0); // neighbour at 20
    Place(600, 100, 0.75, 0.25); // no neighbour: the blend keeps its velocity
    // Three agents take two movement draws each, and at a distance of 20 none is crowded, so six
    // still draws cover the tick.
    vcl::RandSeed = SeedForStillJitter(6);
    Tick();
    EXPECT_EQ(Agent(0).VX, 1.5);
    EXPECT_EQ(Agent(0).VY, -0.5);
    EXPECT_EQ(Agent(2).VX, 0.75);
    EXPECT_EQ(Agent(2).VY, 0.25);
}

TEST_F(FormTest, EveryTickClearsTheFrameAndCopiesItWholeToTheDrawingArea)
{
    Open();
    // Starts as true so that the false below can only come from the handler.
    bool done = true;
    Form->ApplicationEvents1Idle(Form->ApplicationEvents1, done);
    EXPECT_FALSE(done) << "the tick asks to be called again at once";
    EXPECT_FALSE(vcl::Application.Idle());
    // The frame of a tick without agents, used as the reference for an empty picture.
    const std::vector<vcl::TPixel> clean = BackBuffer->PixelData();

    Form->Button_Create->Click(); // drawn straight onto the drawing area
    // Proves that the drawing area was really drawn on; otherwise the comparison after the next
    // tick would show nothing.
    EXPECT_NE(Form->ImagePaint->Picture()->PixelData(), clean);
    Form->Agents->SetCount(0);
    Tick();
    EXPECT_EQ(Form->ImagePaint->Picture()->PixelData(), clean);
    EXPECT_EQ(BackBuffer->PixelData(), clean);
}
