// The movement of the agents in two stages over parts of the list: who is inside the mouse radius, then the moves
// with each part's own run of the random sequence.
#include "movepass.h"

#include "fastround.h"
#include "neighborgrid.h"
#include "prefetch.h"
#include "threadpool.h"
#include "veskSteer.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

struct TMove {
    TAgent* const* Agents;
    std::int32_t N;
    int Parts;
    bool Swarming;
    std::vector<std::uint8_t>& Pushed; // by list index: inside the mouse radius
    std::vector<std::uint32_t>& Draws; // by part: the draws its agents make
    std::vector<std::uint32_t>& Seeds; // by part: the seed at its start

    std::int32_t First(int part) const { return static_cast<std::int32_t>(std::int64_t{N} * part / Parts); }
};

// Stage 1: the mouse's distance decides, before any agent moves, which agents draw.
void FindPushed(TMove& m, int part)
{
    const std::int32_t end = m.First(part + 1);
    std::uint32_t draws = 0;
    for (std::int32_t i = m.First(part); i < end; ++i) {
        if (i + 16 < end)
            PrefetchMembers(m.Agents[i + 16]->X, m.Agents[i + 16]->VY);
        const TAgent* a = m.Agents[i];
        const bool pushed
            = FastRoundedDistance(static_cast<std::int64_t>(a->X) - MouseX, static_cast<std::int64_t>(a->Y) - MouseY)
            < MouseRadius;
        m.Pushed[static_cast<std::size_t>(i)] = pushed ? 1 : 0;
        draws += pushed ? 0 : 2;
    }
    m.Draws[static_cast<std::size_t>(part)] = draws;
}

// Stage 2: the tick's steps for each agent of the part, the draws from the part's own seed.
void MovePart(TMove& m, int part)
{
    const std::int32_t end = m.First(part + 1);
    std::uint32_t seed = m.Seeds[static_cast<std::size_t>(part)];
    auto draw = [&seed] { return RandomIntFrom(seed, 3) - 1; };
    for (std::int32_t i = m.First(part); i < end; ++i) {
        if (i + 16 < end)
            PrefetchMembers(m.Agents[i + 16]->X, m.Agents[i + 16]->VY);
        TAgent* a = m.Agents[i];
        if (m.Swarming) {
            a->SetVX((a->VX + SteerTargets[i][0]) * 0.5);
            a->SetVY((a->VY + SteerTargets[i][1]) * 0.5);
        }
        if (m.Pushed[static_cast<std::size_t>(i)]) {
            // Whole numbers stored as reals: a zero force is +0.0.
            a->SetVX(static_cast<double>(
                AttractSign * FastRoundHalfEven(static_cast<double>(static_cast<std::int64_t>(a->X) - MouseX) * 0.1)));
            a->SetVY(static_cast<double>(
                AttractSign * FastRoundHalfEven(static_cast<double>(static_cast<std::int64_t>(a->Y) - MouseY) * 0.1)));
        } else {
            // Jitter(0.1): VX's draw first.
            const std::int32_t d = draw();
            a->SetVX(a->VX + d * 0.1);
            const std::int32_t e = draw();
            a->SetVY(a->VY + e * 0.1);
        }
        if (a->X < BoundLeft)
            a->SetX(BoundRight);
        if (a->X > BoundRight)
            a->SetX(BoundLeft);
        if (a->Y < BoundTop)
            a->SetY(BoundBottom);
        if (a->Y > BoundBottom)
            a->SetY(BoundTop);
        a->SetX(static_cast<std::int32_t>(a->X + FastRoundHalfEven(a->VX)));
        a->SetY(static_cast<std::int32_t>(a->Y + FastRoundHalfEven(a->VY)));
    }
}

} // namespace

int MoveParallelFrom = 4000;

std::uint32_t AdvanceSeed(std::uint32_t Seed, std::uint64_t Steps)
{
    // The step as seed -> A seed + C; squaring the step doubles the draws it stands for.
    std::uint32_t a = 134775813u, c = 1u;
    for (; Steps != 0; Steps >>= 1) {
        if (Steps & 1)
            Seed = a * Seed + c;
        c = a * c + c;
        a = a * a;
    }
    return Seed;
}

std::uint32_t SeedParts(std::uint32_t Seed, const std::vector<std::uint32_t>& Draws, std::vector<std::uint32_t>& Seeds)
{
    for (std::size_t p = 0; p < Draws.size(); ++p) {
        Seeds[p] = Seed;
        Seed = AdvanceSeed(Seed, Draws[p]);
    }
    return Seed;
}

bool MoveAgentsFast(const vcl::TObjectList<TAgent>& Agents, bool Swarming)
{
    static std::vector<std::uint8_t> pushed;
    static std::vector<std::uint32_t> draws, seeds;
    const std::int32_t n = Agents.Count();
    const int parts = n >= MoveParallelFrom ? std::clamp(NeighborThreads, 1, std::max(n, 1)) : 1;
    pushed.resize(static_cast<std::size_t>(n));
    draws.resize(static_cast<std::size_t>(parts));
    seeds.resize(static_cast<std::size_t>(parts));
    TMove m{Agents.Data(), n, parts, Swarming, pushed, draws, seeds};
    RunParts(m, m.Parts, FindPushed);
    const std::uint32_t after = SeedParts(vcl::RandSeed, draws, seeds);
    RunParts(m, m.Parts, MovePart);
    vcl::RandSeed = after;
    return true;
}
