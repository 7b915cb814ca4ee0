// The careful pairwise neighbour pass, the baseline a user would write first: every later agent over plain arrays.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The agents as plain arrays, by list index.
struct TPairwiseAgents {
    std::vector<std::int32_t> X, Y;
    std::vector<double> VX, VY;
};

// What the pass leaves per agent: the list [nearest, neighbours...] (just [leftover] when none),
// MinDist, the target velocity and whether the agent is crowded (to be jittered).
struct TPairwiseResult {
    std::vector<std::vector<std::int32_t>> Neighbors;
    std::vector<double> MinDist;
    std::vector<std::array<double, 2>> Targets;
    std::vector<std::uint8_t> Crowded;
};

// For every agent, every later agent: the integer squared distance against the exact threshold
// of the radius, neighbours appended to the agent's list (its storage kept from call to call),
// the nearest under the same tie rule, the neighbours' mean velocity. The same results as the
// neighbour check, for coordinates within +-2^30 (the squares stay within 64 bits); no index, no
// objects, no threads, no vector instructions of its own.
void PairwisePass(const TPairwiseAgents& Agents, std::int32_t Radius, TPairwiseResult& Result);
