// The live statistics' history: bounded however long the session, always the rows of a table taken every N ticks.
#include "statistics_history.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TSwarmStatistics At(std::int64_t tick)
{
    TSwarmStatistics s;
    s.Tick = tick;
    s.Agents = static_cast<std::int32_t>(tick % 1000);
    return s;
}

// The ticks held are exactly the multiples of Every() from the first one sampled on: what
// "ruziveduz-batch --table FILE --every N" writes for them.
void ExpectRowsOfEvery(const TStatisticsHistory& history, std::int64_t firstTick, std::int64_t lastTick)
{
    const std::int64_t n = history.Every();
    std::int64_t expected = (firstTick + n - 1) / n * n;
    for (const TSwarmStatistics& s : history.Samples()) {
        ASSERT_EQ(s.Tick, expected) << "every " << n;
        ASSERT_EQ(s.Agents, s.Tick % 1000);
        expected += n;
    }
    EXPECT_GT(expected, lastTick) << "the newest due tick is missing, every " << n;
}

TEST(StatisticsHistory, TenMillionTicksStayWithinTwoMegabytesAndKeepTheRowsOfEveryN)
{
    TStatisticsHistory history;
    constexpr std::int64_t Ticks = 10'000'000;
    for (std::int64_t tick = 1; tick <= Ticks; ++tick)
        if (history.Due(tick))
            history.Add(At(tick));
    EXPECT_LE(history.CapacityBytes(), std::size_t{2} << 20);
    EXPECT_LE(history.Samples().size(), TStatisticsHistory::DefaultCapacity);
    // Thinned no further than the capacity needs: at least half of it is in use.
    EXPECT_GE(history.Samples().size(), TStatisticsHistory::DefaultCapacity / 2);
    ExpectRowsOfEvery(history, 1, Ticks);
}

TEST(StatisticsHistory, StartedLateHoldsTheRowsFromItsFirstTickOn)
{
    TStatisticsHistory history(8);
    for (std::int64_t tick = 1001; tick <= 1100; ++tick)
        if (history.Due(tick))
            history.Add(At(tick));
    EXPECT_EQ(history.Every(), 16);
    ExpectRowsOfEvery(history, 1001, 1100);
}

TEST(StatisticsHistory, SamplesThatCostTooMuchOfTheTimeBetweenThemAreTakenLessOften)
{
    TStatisticsHistory history;
    struct TCase {
        double Cost, Interval;
        std::int64_t EveryAfter;
    };
    // Cost and interval in seconds; the first sample has no interval yet. One costly sample alone
    // changes nothing, two in a row double N, and the count starts again.
    for (const TCase c : {TCase{0.05, 0, 1}, TCase{0.001, 1, 1}, TCase{0.05, 1, 1}, TCase{0.001, 1, 1},
             TCase{0.05, 1, 1}, TCase{0.05, 1, 2}, TCase{0.05, 1, 2}, TCase{0.05, 1, 4}}) {
        std::int64_t tick = 1;
        while (!history.Due(tick) || (!history.Samples().empty() && tick <= history.Samples().back().Tick))
            ++tick;
        history.Add(At(tick), c.Cost, c.Interval);
        EXPECT_EQ(history.Every(), c.EveryAfter) << "cost " << c.Cost << " in " << c.Interval;
    }
    ExpectRowsOfEvery(history, 1, history.Samples().back().Tick);
}

} // namespace
