// The figures of the swarm: hand-placed scenes with known answers, and crowds against a plain reference.
#include "form_fixture.h"
#include "statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace {

// Agents are placed on the form at known points, Figures() reads the swarm from it, and the result
// is compared with answers worked out by hand. Simulated crowds, too large for that, are checked
// against references that look at every pair of agents. A test calls Open() before it touches
// Form. PlaceAll replaces the scene while Place adds to it, and the radius that decides the groups
// comes from ScrollBarInterakt, so it is set before the figures are read.
class StatisticsTest : public FormTest {
protected:
    // Returns the figures by value for the scene as it is now; a test that places more agents has
    // to call it again.
    TSwarmStatistics Figures() const { return SwarmStatistics(*Form, 0); }

    // Emptying the list first keeps the agents of one table case out of the next.
    void PlaceAll(const std::vector<std::array<std::int32_t, 2>>& points)
    {
        Form->Agents->SetCount(0);
        for (const auto& p : points)
            Place(p[0], p[1]);
    }
};

// Every pair looked at: the nearest distance of each agent, and groups joined pair by pair.
double ReferenceMeanNearest(const TRuziVeduz& form)
{
    const vcl::TObjectList<TAgent>& agents = *form.Agents;
    double sum = 0;
    for (std::int32_t i = 0; i < agents.Count(); ++i) {
        // Infinity lets the first other agent win whatever its distance. A lone agent would keep
        // it, so this reference is meant for two agents or more.
        double best = std::numeric_limits<double>::infinity();
        for (std::int32_t j = 0; j < agents.Count(); ++j)
            if (j != i)
                best = std::min(best,
                    std::hypot(static_cast<double>(agents[i]->X - agents[j]->X),
                        static_cast<double>(agents[i]->Y - agents[j]->Y)));
        sum += best;
    }
    // The sum is divided by the number of agents, not of pairs: two agents nearest to each other
    // count their distance twice.
    return sum / agents.Count();
}

// Every agent starts in a group of its own, labelled with its index, and a linked pair merges both
// groups under the label of i. With 0-1 and 1-2 linked, the labels go from 0,1,2 to 0,0,2 to
// 0,0,0, which is one group.
int ReferenceGroups(const TRuziVeduz& form, std::int64_t radius)
{
    const vcl::TObjectList<TAgent>& agents = *form.Agents;
    std::vector<int> group(static_cast<std::size_t>(agents.Count()));
    std::iota(group.begin(), group.end(), 0);
    for (std::int32_t i = 0; i < agents.Count(); ++i) {
        for (std::int32_t j = i + 1; j < agents.Count(); ++j) {
            // Squares are compared in 64 bits, so nothing is rounded and a pair exactly at the
            // radius is linked: 24 and 32 give 576 + 1024 = 1600 = 40 * 40.
            const std::int64_t dx = agents[i]->X - agents[j]->X, dy = agents[i]->Y - agents[j]->Y;
            // Both labels are copied, because std::replace overwrites elements of the same vector
            // and a reference into it would change halfway through.
            const int from = group[static_cast<std::size_t>(j)], to = group[static_cast<std::size_t>(i)];
            if (dx * dx + dy * dy > radius * radius || from == to)
                continue;
            std::replace(group.begin(), group.end(), from, to);
        }
    }
    // std::unique drops only adjacent duplicates, so equal labels have to be brought together
    // first.
    std::sort(group.begin(), group.end());
    return static_cast<int>(std::unique(group.begin(), group.end()) - group.begin());
}

} // namespace

// Each velocity counts as a unit vector whatever its speed, and a still agent adds nothing but is
// still divided by. At right angles the mean is (0.5, 0.5), whose length is the root of 0.5. With
// no agents the figure is 0, not NaN.
TEST_F(StatisticsTest, PolarisationIsTheLengthOfTheMeanHeadingWithStillAgentsAsZero)
{
    Open();
    const struct {
        const char* What;
        std::vector<std::array<double, 2>> Velocities;
        double Polarisation;
    } cases[] = {
        {"no agents", {}, 0},
        {"aligned, speeds differ", {{1, 0}, {3, 0}, {0.5, 0}}, 1},
        {"opposed", {{1, 1}, {-2, -2}}, 0},
        {"a still agent halves it", {{0, -2}, {0, 0}}, 0.5},
        {"at right angles", {{0, 1}, {4, 0}}, std::sqrt(0.5)},
    };
    for (const auto& c : cases) {
        Form->Agents->SetCount(0);
        for (const auto& v : c.Velocities)
            Place(100, 100, v[0], v[1]);
        EXPECT_NEAR(Figures().Polarisation, c.Polarisation, 1e-15) << c.What;
    }
}

// With fewer than two agents there is no neighbour to measure, and the figure is NaN.
TEST_F(StatisticsTest, MeanNearestNeighbourDistanceIsExactAndNotLimitedToTheRadius)
{
    Open();
    EXPECT_TRUE(std::isnan(Figures().MeanNnDistance));
    Place(100, 100);
    EXPECT_TRUE(std::isnan(Figures().MeanNnDistance));
    Place(103, 104); // 5 from the first
    Place(700, 100); // far beyond the interaction radius: nearest is the second, at hypot(597, 4)
    EXPECT_DOUBLE_EQ(Figures().MeanNnDistance, (5 + 5 + std::hypot(597.0, 4.0)) / 3);
    Place(103, 104); // on the same spot as the second
    // The second and fourth agents now have each other at 0, while the first and third keep their
    // distances of 5 and hypot(597, 4).
    EXPECT_DOUBLE_EQ(Figures().MeanNnDistance, (5 + 0 + std::hypot(597.0, 4.0) + 0) / 4);
}

// The radius itself still links, and links carry over from agent to agent. The cut chain has gaps
// of 30, 40 and 30 against a radius of 35, so only the middle one separates.
TEST_F(StatisticsTest, GroupsLinkAgentsWithinTheInteractionRadiusChainedOrNot)
{
    Open();
    EXPECT_EQ(Figures().Groups, 0);
    const struct {
        const char* What;
        std::vector<std::array<std::int32_t, 2>> Points;
        std::int32_t Radius;
        std::int32_t Groups;
    } cases[] = {
        {"a lone agent", {{50, 50}}, 40, 1},
        {"exactly the radius apart", {{50, 50}, {90, 50}}, 40, 1},
        {"one past the radius", {{50, 50}, {91, 50}}, 40, 2},
        {"diagonal at the radius (24, 32)", {{10, 10}, {34, 42}}, 40, 1},
        {"diagonal just past it (24, 33)", {{10, 10}, {34, 43}}, 40, 2},
        {"a chain longer than the radius", {{10, 300}, {40, 300}, {70, 300}, {100, 300}}, 40, 1},
        {"the chain cut in the middle", {{10, 300}, {40, 300}, {80, 300}, {110, 300}}, 35, 2},
        {"the smallest radius", {{0, 0}, {3, 4}, {9, 12}}, 5, 2},
        {"the largest radius", {{0, 0}, {120, 160}, {321, 160}}, 200, 2},
        {"far apart on both sides of the window", {{-5000, -5000}, {5000, 5000}, {-4990, -5000}}, 10, 2},
    };
    for (const auto& c : cases) {
        PlaceAll(c.Points);
        Form->ScrollBarInterakt->SetPosition(c.Radius);
        EXPECT_EQ(Figures().Groups, c.Groups) << c.What;
    }
}

TEST_F(StatisticsTest, OccupiedCellsAreTheCellsTheMarkingColoursWhetherOrNotItIsOn)
{
    Open();
    // 10, 14 and 24 lie in columns 0 (a tie, to even), 1 and 2; 15 shares column 1 with 14. Column 800, column -1
    // and row 600 are off the grid.
    PlaceAll({{10, 305}, {14, 305}, {15, 305}, {24, 305}, {800, 305}, {-1, 305}, {400, 600}});
    EXPECT_FALSE(Form->CheckB_Zellen->Checked());
    EXPECT_EQ(Figures().OccupiedCells, 3);

    // A crowd after some steps, against the cells that the marking itself colours.
    ClickCreate(*Form, 500);
    SetChecks(true, false, false);
    Tick(20);
    // Taken before the marking runs, so the figure cannot have been read off cells that the
    // marking coloured.
    const std::int32_t figure = Figures().OccupiedCells;
    Form->MarkOccupiedCells();
    int marked = 0;
    for (std::int32_t i = 0; i < GridRows; ++i)
        for (std::int32_t j = 0; j < GridCols; ++j)
            marked += Cells[i][j]->State() == 10 ? 1 : 0;
    EXPECT_EQ(figure, marked);
    // Without this, the comparison above would also hold for a grid with no marked cell at all.
    EXPECT_GT(marked, 50);
}

// The centre is the mean position (3, 4), and every corner lies hypot(3, 4) = 5 from it. One agent
// has radius 0; none gives NaN for all three figures.
TEST_F(StatisticsTest, CentreAndGyrationRadiusOfARectangle)
{
    Open();
    TSwarmStatistics st = Figures();
    EXPECT_TRUE(std::isnan(st.CentreX) && std::isnan(st.CentreY) && std::isnan(st.GyrationRadius));
    PlaceAll({{0, 0}, {6, 0}, {0, 8}, {6, 8}});
    st = Figures();
    EXPECT_EQ(st.CentreX, 3);
    EXPECT_EQ(st.CentreY, 4);
    EXPECT_EQ(st.GyrationRadius, 5);
    PlaceAll({{-20, 7}});
    st = Figures();
    EXPECT_EQ(st.CentreX, -20);
    EXPECT_EQ(st.GyrationRadius, 0);
}

// Crowds as a user makes them, clustered by swarming, against every pair looked at.
TEST_F(StatisticsTest, NearestDistancesAndGroupsOfCrowdsMatchEveryPairLookedAt)
{
    Open();
    ClickCreate(*Form, 1500);
    SetChecks(true, false, false);
    // The same crowd moves on through all four radii, so each comparison sees a different
    // arrangement.
    for (const std::int32_t radius : {5, 13, 40, 200}) {
        Form->ScrollBarInterakt->SetPosition(radius);
        Tick(15);
        const TSwarmStatistics st = Figures();
        EXPECT_DOUBLE_EQ(st.MeanNnDistance, ReferenceMeanNearest(*Form)) << radius;
        EXPECT_EQ(st.Groups, ReferenceGroups(*Form, radius)) << radius;
    }
}

// The figures read the agents and the cell grid and leave both, and the random sequence, as they were.
TEST_F(StatisticsTest, ReadingTheFiguresChangesNothing)
{
    Open();
    ClickCreate(*Form, 300);
    SetChecks(true, true, true);
    Tick(5);
    // Read after the ticks, which may draw random numbers themselves; from here on only the
    // figures could move the seed.
    const std::uint32_t seed = vcl::RandSeed;
    const TSwarmStatistics first = Figures();
    EXPECT_EQ(vcl::RandSeed, seed);
    const TSwarmStatistics again = Figures();
    EXPECT_EQ(StatisticValues(first), StatisticValues(again));
}
