// The live statistics' samples, thinned by doubling the sampling interval.
#include "statistics_history.h"

#include <algorithm>

TStatisticsHistory::TStatisticsHistory(std::size_t capacity) : FCapacity(std::max<std::size_t>(capacity, 2))
{
    FSamples.reserve(FCapacity);
}

void TStatisticsHistory::Add(const TSwarmStatistics& sample, double costSeconds, double intervalSeconds)
{
    if (!Due(sample.Tick))
        return;
    if (FSamples.size() == FCapacity)
        DoubleEvery();
    // The doubling may have made this tick one that is no longer sampled.
    if (Due(sample.Tick))
        FSamples.push_back(sample);
    const bool over = intervalSeconds > 0 && costSeconds > CostShare * intervalSeconds;
    if (over && FOverBudget) {
        DoubleEvery();
        FOverBudget = false;
    } else {
        FOverBudget = over;
    }
}

void TStatisticsHistory::DoubleEvery()
{
    FEvery *= 2;
    std::erase_if(FSamples, [this](const TSwarmStatistics& s) { return s.Tick % FEvery != 0; });
    ++FGeneration;
}
