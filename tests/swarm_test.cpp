// Swarming: the neighbour check, the neighbour pass and the connection lines.
#include "form_fixture.h"

#include <array>
#include <vector>

namespace {

// The neighbour check is first run alone on small lists, then through UpdateNeighbors and whole
// ticks on the form. A check leaves its findings in the agent (Neighbors, MinDist, Dist) and a
// velocity to steer toward in the target it is given; the pass collects positions and targets in
// Positions and SteerTargets, one row per agent. The connection lines are drawn from what the last
// pass left, even after agents have come or gone. Crowded agents draw from the shared
// vcl::RandSeed, so tests of the draws set it just before the call.
struct TCheckCase {
    const char* name;
    std::vector<std::array<double, 4>> agents; // X, Y, VX, VY
    int radius;
    // Only agents after this index are examined, so a pair is seen from its lower index alone.
    int index;
    // The first entry is the index of the nearest, the rest are all neighbours in list order: {1,
    // 1, 2} means nearest 1, neighbours 1 and 2.
    std::vector<std::int32_t> neighbors;
    // Stays at 1000 when no neighbour was found.
    double minDist;
    // The mean velocity of the neighbours, or the agent's own velocity when it has none or is
    // crowded.
    std::array<double, 2> target;
    // The rounded distance to the last agent examined, not to the nearest one; 0 when no agent
    // follows.
    std::int64_t dist;
    bool crowded; // jittered by 0.5 with the first two draws from seed 0: -0.5 on each axis
};

// A neighbour is an agent whose rounded distance is below the radius: 28,28 is 39.6, rounds to 40
// and is out at radius 40. A nearest neighbour at 5 or less makes the agent crowded, at 6 it does
// not. The target of a crowded agent is its velocity before the jitter: in "nearest at 5" it stays
// {1, 1} while the agent itself goes to 0.5, 0.5.
const TCheckCase kCheckCases[] = {
    {"single agent", {{10, 10, 1, 2}}, 40, 0, {0}, 1000, {1, 2}, 0, false},
    {"last agent of a list", {{0, 0, 0, 0}, {5, 0, 0, 0}, {10, 10, 3, 4}}, 40, 2, {0}, 1000, {3, 4}, 0, false},
    {"earlier agents are not looked at", {{0, 0, 0, 0}, {10, 0, 1, 1}}, 40, 1, {0}, 1000, {1, 1}, 0, false},
    {"distance equal to the radius", {{0, 0, 1, 1}, {40, 0, 5, 5}}, 40, 0, {0}, 1000, {1, 1}, 40, false},
    {"distance one below the radius", {{0, 0, 1, 1}, {39, 0, 5, 7}}, 40, 0, {1, 1}, 39, {5, 7}, 39, false},
    {"rounded distance decides: 28,28 is 40", {{0, 0, 1, 1}, {28, 28, 5, 7}}, 40, 0, {0}, 1000, {1, 1}, 40, false},
    {"tie for nearest keeps the lower index", {{0, 0, 0, 0}, {10, 0, 2, 0}, {0, 10, 0, 4}}, 40, 0, {1, 1, 2}, 10,
        {1, 2}, 10, false},
    {"nearest at 6 takes the mean", {{0, 0, 0, 0}, {6, 0, 2, 2}}, 40, 0, {1, 1}, 6, {2, 2}, 6, false},
    {"nearest at 5 is crowded", {{0, 0, 1, 1}, {5, 0, 2, 2}}, 40, 0, {1, 1}, 5, {1, 1}, 5, true},
    {"two agents on one spot are crowded", {{7, 7, 0, 0}, {7, 7, 3, 3}}, 40, 0, {1, 1}, 0, {0, 0}, 0, true},
    {"neighbours at 3 and 30: crowded, no mean", {{0, 0, 0, 0}, {3, 0, 1, 1}, {30, 0, 9, 9}}, 40, 0, {1, 1, 2}, 3,
        {0, 0}, 30, true},
    {"radius 5: every neighbour is crowded", {{0, 0, 0, 0}, {4, 0, 1, 1}}, 5, 0, {1, 1}, 4, {0, 0}, 4, true},
    {"radius 6: distance 6 is no neighbour", {{0, 0, 0, 0}, {6, 0, 1, 1}}, 6, 0, {0}, 1000, {0, 0}, 6, false},
    {"radius 7: distance 6 gives the mean", {{0, 0, 0, 0}, {6, 0, 1, 1}}, 7, 0, {1, 1}, 6, {1, 1}, 6, false},
    {"mean of three leaves out the own velocity", {{0, 0, 100, 0}, {10, 0, 1, 0}, {0, 10, 2, 0}, {10, 10, 3, 0}}, 40, 0,
        {1, 1, 2, 3}, 10, {2, 0}, 14, false},
    {"Dist ends on the last agent, neighbour or not", {{0, 0, 0, 0}, {10, 0, 4, 4}, {500, 0, 0, 0}}, 40, 0, {1, 1}, 10,
        {4, 4}, 500, false},
};

class NeigborCheckTest : public ::testing::TestWithParam<TCheckCase> {};

} // namespace

TEST_P(NeigborCheckTest, FindsLaterNeighboursTheNearestAndTheTarget)
{
    const TCheckCase& c = GetParam();
    vcl::TObjectList<TAgent> list;
    for (const auto& a : c.agents) {
        auto* agent = new TAgent;
        agent->SetX(static_cast<int>(a[0]));
        agent->SetY(static_cast<int>(a[1]));
        agent->SetVX(a[2]);
        agent->SetVY(a[3]);
        list.Add(agent);
    }
    TAgent& self = *list.Items(c.index);
    // Saved before the check, which changes the velocity of a crowded agent.
    const double vx = self.VX, vy = self.VY;
    // No case expects -99, so a target that was never written shows up.
    std::array<double, 2> target = {-99, -99};
    // The expected jitter of -0.5 holds for this seed only, and a seed that is still 0 afterwards
    // shows that nothing was drawn.
    vcl::RandSeed = 0;
    self.NeigborCheck(c.radius, list, c.index, target);

    EXPECT_EQ(self.Neighbors, c.neighbors);
    EXPECT_EQ(self.MinDist, c.minDist);
    EXPECT_EQ(target[0], c.target[0]);
    EXPECT_EQ(target[1], c.target[1]);
    EXPECT_EQ(self.Dist, c.dist);
    EXPECT_EQ(self.VX, c.crowded ? vx - 0.5 : vx);
    EXPECT_EQ(self.VY, c.crowded ? vy - 0.5 : vy);
    EXPECT_EQ(vcl::RandSeed != 0, c.crowded) << "only a crowded agent draws";
    vcl::RandSeed = 0;
}

// GoogleTest accepts only letters, digits and underscores in these names. They must also be
// unique, so two case names may not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Scenes, NeigborCheckTest, ::testing::ValuesIn(kCheckCases),
    [](const ::testing::TestParamInfo<TCheckCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// The first check stores index 1 as the nearest. The second finds nobody within 40 and drops the
// neighbours, but keeps that first entry; MinDist back at 1000 is what tells that it no longer
// counts.
TEST(NeigborCheck, ACheckThatFindsNothingLeavesTheLastNearestAsAMeaninglessEntry)
{
    vcl::TObjectList<TAgent> list;
    list.Add(new TAgent);
    list.Add(new TAgent);
    list.Items(1)->SetX(10);
    std::array<double, 2> target{};
    list.Items(0)->NeigborCheck(40, list, 0, target);
    EXPECT_EQ(list.Items(0)->Neighbors, (std::vector<std::int32_t>{1, 1}));
    list.Items(1)->SetX(100);
    list.Items(0)->NeigborCheck(40, list, 0, target);
    EXPECT_EQ(list.Items(0)->Neighbors, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(list.Items(0)->MinDist, 1000);
    EXPECT_EQ(list.Items(0)->Dist, 100);
}

TEST_F(FormTest, NeighbourPassRecordsPositionsAndTargetsOfEveryAgent)
{
    Open();
    Form->UpdateNeighbors();
    EXPECT_TRUE(Positions.empty());
    EXPECT_TRUE(SteerTargets.empty());

    Place(100, 100, 1, 0);
    Place(110, 100, 0, 1);
    Place(400, 400, -2, 3);
    Form->UpdateNeighbors();
    ASSERT_EQ(Positions.size(), 3u);
    EXPECT_EQ(Positions[0], (std::array<std::int32_t, 2>{100, 100}));
    EXPECT_EQ(Positions[2], (std::array<std::int32_t, 2>{400, 400}));
    // Agent 0 takes over the velocity of agent 1, 10 away. Agent 1 does not look back at agent 0
    // and has only the distant agent 2 after it, so it keeps its own.
    EXPECT_EQ(SteerTargets[0], (std::array<double, 2>{0, 1}));
    EXPECT_EQ(SteerTargets[1], (std::array<double, 2>{0, 1}));
    EXPECT_EQ(SteerTargets[2], (std::array<double, 2>{-2, 3}));
}

// Six draws are expected: two for the crowding of agent 0, then two for the movement of each
// agent. The target is the velocity before the jitter, so the blend halves the jitter: a draw of
// -1 gives -0.5, of which -0.25 remains.
TEST_F(FormTest, CrowdingJitterDrawsComeBeforeTheMovementsDrawsAndTheBlendKeepsHalfOfIt)
{
    Open();
    Place(200, 200, 0.0, 0.0);
    Place(200, 200, 0.0, 0.0); // on the same spot: the first is crowded, the second has no later agent
    vcl::RandSeed = 0;
    double r[6];
    for (double& v : r)
        v = vcl::RandomInt(3) - 1;
    const std::uint32_t afterSix = vcl::RandSeed;
    // Rewound so that the tick repeats the six draws just recorded.
    vcl::RandSeed = 0;
    Tick();

    const double crowdedVX = 0.0 + r[0] * 0.5, crowdedVY = 0.0 + r[1] * 0.5;
    EXPECT_EQ(Agent(0).VX, (crowdedVX + 0.0) * 0.5 + r[2] * 0.1);
    EXPECT_EQ(Agent(0).VY, (crowdedVY + 0.0) * 0.5 + r[3] * 0.1);
    EXPECT_EQ(Agent(1).VX, (0.0 + 0.0) * 0.5 + r[4] * 0.1);
    EXPECT_EQ(Agent(1).VY, (0.0 + 0.0) * 0.5 + r[5] * 0.1);
    // An equal seed shows that the tick drew six times and no more.
    EXPECT_EQ(vcl::RandSeed, afterSix);
}

// With swarming off no pass runs, so the tables keep 200 rows while only 100 agents are left. A
// row is therefore no proof that its agent still exists.
TEST_F(FormTest, TablesFollowTheAgentCountOfTheLastPassOnly)
{
    Open();
    Form->Button_Create->Click();
    Form->Button_Create->Click();
    Tick();
    EXPECT_EQ(Positions.size(), 200u);
    Form->CheckB_Verbind->SetChecked(false);
    Form->Button_Delete->Click();
    Tick();
    EXPECT_EQ(Positions.size(), 200u);
    EXPECT_EQ(SteerTargets.size(), 200u);
    Form->CheckB_Verbind->SetChecked(true);
    Tick();
    EXPECT_EQ(Positions.size(), 100u);
    EXPECT_EQ(SteerTargets.size(), 100u);
}

TEST_F(FormTest, LinesJoinEachAgentToItsNearestLaterNeighbourAtThePositionsBeforeTheMove)
{
    Open();
    SetChecks(true, false, true);
    Place(100, 100, 0, 3);
    Place(120, 100, 0, 3);
    Place(300, 100, 0, 3); // too far from either: no line toward it
    Tick();
    // All three share one velocity, so the blend changes nothing, and 3 with a jitter of at most
    // 0.1 still rounds to 3.
    EXPECT_EQ(Agent(0).Y, 103);
    EXPECT_EQ(FramePixel(110, 100), vcl::clRed);
    EXPECT_NE(FramePixel(110, 103), vcl::clRed);
    EXPECT_NE(FramePixel(200, 100), vcl::clRed);

    Form->CheckBox_Verbind->SetChecked(false);
    Tick();
    // A line of this tick would lie at 103, the height before the move; 106 is the height after
    // it.
    EXPECT_NE(FramePixel(110, 103), vcl::clRed);
    EXPECT_NE(FramePixel(110, 106), vcl::clRed);
}

// A line needs the agent's own Neighbors and MinDist and the rows in Positions, all left by the
// last pass. It thus stays where that pass saw the agents, whatever happens to the list, until the
// radius no longer exceeds MinDist.
TEST_F(FormTest, WithSwarmingOffLinesComeFromTheLastPassAndSkipAgentsItDidNotSee)
{
    Open();
    SetChecks(true, false, true);
    Place(100, 100);
    Place(120, 100);
    Tick();
    Form->CheckB_Verbind->SetChecked(false);

    Place(300, 300); // never examined: no line, however close
    Place(310, 300);
    Tick();
    EXPECT_EQ(FramePixel(110, 100), vcl::clRed);
    EXPECT_NE(FramePixel(305, 300), vcl::clRed);

    Form->Agents->SetCount(1); // the line's far end is gone; its row remains and is drawn to
    Tick();
    EXPECT_EQ(FramePixel(110, 100), vcl::clRed);

    Form->Button_Create->Click(); // a new agent now sits at index 1, with no check behind it
    Tick(3);
    EXPECT_EQ(FramePixel(110, 100), vcl::clRed);

    Form->ScrollBarInterakt->SetPosition(5); // the stored MinDist of 20 now hides the line
    Tick();
    EXPECT_NE(FramePixel(110, 100), vcl::clRed);
    EXPECT_TRUE(Errors.empty());
}

// Lines are switched on but no pass has filled the tables or any Neighbors, so drawing has to cope
// with both being empty.
TEST_F(FormTest, LinesBeforeAnyPassDrawNothingAndReadNothing)
{
    Open();
    SetChecks(false, true, true);
    Form->Button_Create->Click();
    Tick(5);
    for (int i = 0; i < Form->Agents->Count(); ++i)
        EXPECT_TRUE(Agent(i).Neighbors.empty());
    EXPECT_TRUE(Positions.empty());
    EXPECT_TRUE(Errors.empty());
}
