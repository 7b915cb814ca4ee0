// The tick's movement of the agents on its fast path: the same steps as the tick's loop, split over the run's
// threads, each part of the list drawing its jitters from where the random sequence stands at that part.
#pragma once

#include "fast/fastpaths.h"

#include <array>
#include <cstdint>

// What the tick's movement reads besides the agents.
struct TMoveInputs {
    std::int32_t MouseX, MouseY, MouseRadius, AttractSign;
    std::int32_t BoundLeft, BoundTop, BoundRight, BoundBottom;
    // Per agent, when swarming: the neighbour pass's targets; null otherwise.
    const std::array<double, 2>* SteerTargets;
};

// What the tick's movement loop does to every agent, with Seed left as the loop leaves it. The
// loop draws two numbers for each agent outside the mouse radius, in list order; which agents
// those are is known before any of them moves, so the number of draws before each part of the
// list, and the seed at its start, are known too.
void MoveAgentsFast(TFastPaths& Fast, TAgentSpan Agents, const TMoveInputs& In, std::uint32_t& Seed);
