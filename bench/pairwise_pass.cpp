// The careful pairwise neighbour pass: the plain scan of every later agent, written with care but without an index.
#include "pairwise_pass.h"

#include "fast/neighborpass.h"
#include "vcl/rtl.h"

#include <algorithm>

// Scans the later agents of each agent by squared distance, then derives its target velocity from
// the finished list. A pair is recorded only with its lower index, so the last agent never has
// neighbours. Result is also input: entry 0 of each list carries over from the previous call.
void PairwisePass(const TPairwiseAgents& Agents, std::int32_t Radius, TPairwiseResult& Result)
{
    const std::size_t n = Agents.X.size();
    Result.Neighbors.resize(n);
    Result.MinDist.resize(n);
    Result.Targets.resize(n);
    Result.Crowded.resize(n);
    // below[d]: the largest squared distance whose rounded root is below d.
    std::vector<std::int64_t> below(1001);
    for (std::int64_t d = 0; d <= 1000; ++d)
        below[static_cast<std::size_t>(d)] = NeighborThreshold(d);
    const std::int64_t neighbor = NeighborThreshold(Radius);
    const std::int32_t* x = Agents.X.data();
    const std::int32_t* y = Agents.Y.data();
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::int32_t>& list = Result.Neighbors[i];
        list.resize(1); // entry 0 stays until a nearest is found, as in the check
        std::int64_t minDist = 1000;
        // The smaller limit keeps minDist below 1000 after a first hit, so it stays a valid index
        // into below.
        std::int64_t nearer = std::min(below[1000], neighbor);
        for (std::size_t j = i + 1; j < n; ++j) {
            // Widened before subtracting, since the difference of two 32-bit coordinates can
            // overflow 32 bits.
            const std::int64_t dx = static_cast<std::int64_t>(x[j]) - x[i];
            const std::int64_t dy = static_cast<std::int64_t>(y[j]) - y[i];
            const std::int64_t s = dx * dx + dy * dy;
            if (s <= neighbor) {
                if (s <= nearer) {
                    minDist = vcl::RoundedDistance(dx, dy);
                    // The next nearest must round to strictly less, so on a tie the lower index
                    // stays: after (3, 4) gives 5, a later agent at 5 is listed but does not
                    // replace it.
                    nearer = below[static_cast<std::size_t>(minDist)];
                    list[0] = static_cast<std::int32_t>(j);
                }
                list.push_back(static_cast<std::int32_t>(j));
            }
        }
        Result.MinDist[i] = static_cast<double>(minDist);
        Result.Targets[i] = {Agents.VX[i], Agents.VY[i]};
        Result.Crowded[i] = 0;
        // Without neighbours the agent keeps its own velocity as target and MinDist 1000.
        if (list.size() < 2)
            continue;
        // The rounded distance decides: squared 29 rounds to 5 and is crowded, 31 rounds to 6 and
        // is averaged.
        if (minDist > 5) {
            double sx = 0, sy = 0;
            // Starts at 1 because entry 0 repeats the nearest, which would count twice.
            for (std::size_t k = 1; k < list.size(); ++k) {
                sx += Agents.VX[static_cast<std::size_t>(list[k])];
                sy += Agents.VY[static_cast<std::size_t>(list[k])];
            }
            const double count = static_cast<double>(list.size() - 1);
            Result.Targets[i] = {sx / count, sy / count};
        } else {
            Result.Crowded[i] = 1;
        }
    }
}
