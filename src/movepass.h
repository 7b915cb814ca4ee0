// The tick's movement of the agents on its fast path: the same steps as the tick's loop, split over up to two
// threads, each part of the list drawing its jitters from where the random sequence stands at that part.
#pragma once

#include "agenten.h"

#include <cstdint>
#include <vector>

// What the tick's movement loop does to every agent of Agents, with the current run's unit
// variables (the pointer, the radii, the bounds, SteerTargets when Swarming), and the random seed
// left as the loop leaves it; then true. The loop draws two numbers for each agent outside the mouse radius,
// in list order; which agents those are is known before any of them moves, so the number of
// draws before each part of the list, and the seed at its start, are known too.
bool MoveAgentsFast(const vcl::TObjectList<TAgent>& Agents, bool Swarming);

// Fewer agents than this are moved on one thread: below it waking the helper costs more than it
// saves. The threads are the neighbour pass's (NeighborThreads).
extern int MoveParallelFrom;

// The seed after Steps draws from Seed: the generator's step seed * 134775813 + 1 applied Steps
// times, in as many squarings as Steps has bits.
std::uint32_t AdvanceSeed(std::uint32_t Seed, std::uint64_t Steps);

// Parts of a list drawing Draws[p] numbers each, in turn, from Seed: Seeds[p] becomes the seed at
// part p's start (Seeds as long as Draws); returns the seed after the last part.
std::uint32_t SeedParts(std::uint32_t Seed, const std::vector<std::uint32_t>& Draws, std::vector<std::uint32_t>& Seeds);

// vcl::RandomInt(N) drawn from a seed of one's own rather than the shared one.
inline std::int32_t RandomIntFrom(std::uint32_t& Seed, std::int32_t N)
{
    Seed = Seed * 134775813u + 1u;
    return static_cast<std::int32_t>((static_cast<std::uint64_t>(Seed) * static_cast<std::uint32_t>(N)) >> 32);
}
