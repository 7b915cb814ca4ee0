// The live statistics' samples (the desktop's window, the page's panel): the swarm's figures every N ticks, N doubled
// and the history thinned as it grows.
#pragma once

#include "statistics.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The figures of the ticks whose count is a multiple of Every(), oldest first, from the first tick
// sampled on: always the rows that "ruziveduz-batch --table FILE --every N" writes for the same
// session from that tick on, N being Every() at the time. Every() starts at 1 and only doubles:
// when the history reaches its capacity, or when taking a sample has cost more than a share of the
// time between samples twice in a row (at thousands of ticks a second, or with a crowd whose figures
// cost about a tick, the figures are taken every few dozen or hundred ticks; with a few agents at a
// handful of ticks a second, every tick). One slow sample, as a busy machine gives now and then,
// does not double it. Doubling keeps the samples at multiples of the new N
// and drops the others, so the memory stays within the capacity whatever the session's length.
class TStatisticsHistory {
public:
    // A sample may take this share of the wall time between two samples.
    static constexpr double CostShare = 0.02;
    static constexpr std::size_t DefaultCapacity = 2048;

    explicit TStatisticsHistory(std::size_t capacity = DefaultCapacity);

    std::int64_t Every() const { return FEvery; }
    // Whether the tick numbered tick (counted from 1) is to be sampled.
    bool Due(std::int64_t tick) const { return tick % FEvery == 0; }

    // A sample of a due tick. costSeconds is what taking it cost, intervalSeconds the wall time
    // since the sample before (0 for the first): N doubles when the cost is above CostShare of it
    // for the second sample running.
    void Add(const TSwarmStatistics& sample, double costSeconds = 0, double intervalSeconds = 0);

    const std::vector<TSwarmStatistics>& Samples() const { return FSamples; }
    // Bumped whenever samples were dropped, so a view redraws from the start.
    std::uint64_t Generation() const { return FGeneration; }
    // Bytes the history holds at most.
    std::size_t CapacityBytes() const { return FSamples.capacity() * sizeof(TSwarmStatistics); }

    // N doubled: the samples at odd multiples of the old N go.
    void DoubleEvery();

private:
    std::size_t FCapacity;
    std::int64_t FEvery = 1;
    std::uint64_t FGeneration = 0;
    bool FOverBudget = false; // the sample before cost too much
    std::vector<TSwarmStatistics> FSamples;
};
