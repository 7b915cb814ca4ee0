// The movement of the agents in two stages over parts of the list: who is inside the mouse radius, then the moves
// with each part's own run of the random sequence.
#include "fast/movepass.h"

#include "fast/prefetch.h"
#include "fast/rounding.h"
#include "fast/threadpool.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// The tables the movement keeps from tick to tick.
struct TMoveCache : TPassCache {
    static constexpr TCachedPass Kind = TCachedPass::Move;
    std::vector<std::uint8_t> Pushed; // by list index: inside the mouse radius
    std::vector<std::uint32_t> Draws; // by part: the draws its agents make
    std::vector<std::uint32_t> Seeds; // by part: the seed at its start
};

struct TMove {
    TAgentFields* const* Agents;
    std::int32_t N;
    int Parts;
    const TMoveInputs& In;
    std::vector<std::uint8_t>& Pushed;
    std::vector<std::uint32_t>& Draws;
    std::vector<std::uint32_t>& Seeds;

    std::int32_t First(int part) const { return static_cast<std::int32_t>(std::int64_t{N} * part / Parts); }
};

// Stage 1: the mouse's distance decides, before any agent moves, which agents draw.
void FindPushed(TMove& m, int part)
{
    const std::int32_t end = m.First(part + 1);
    const std::int32_t mouseX = m.In.MouseX, mouseY = m.In.MouseY, radius = m.In.MouseRadius;
    std::uint32_t draws = 0;
    for (std::int32_t i = m.First(part); i < end; ++i) {
        if (i + 16 < end)
            PrefetchMembers(m.Agents[i + 16]->X, m.Agents[i + 16]->VY);
        const TAgentFields* a = m.Agents[i];
        const bool pushed
            = FastRoundedDistance(static_cast<std::int64_t>(a->X) - mouseX, static_cast<std::int64_t>(a->Y) - mouseY)
            < radius;
        m.Pushed[static_cast<std::size_t>(i)] = pushed ? 1 : 0;
        draws += pushed ? 0 : 2;
    }
    m.Draws[static_cast<std::size_t>(part)] = draws;
}

// Stage 2: the tick's steps for each agent of the part, the draws from the part's own seed.
void MovePart(TMove& m, int part)
{
    const std::int32_t end = m.First(part + 1);
    const TMoveInputs in = m.In; // a copy of its own, which no agent's field can alias: kept in registers
    vcl::TRandomSequence sequence{m.Seeds[static_cast<std::size_t>(part)]};
    for (std::int32_t i = m.First(part); i < end; ++i) {
        if (i + 16 < end)
            PrefetchMembers(m.Agents[i + 16]->X, m.Agents[i + 16]->VY);
        TAgentFields* a = m.Agents[i];
        if (in.SteerTargets) {
            a->VX = (a->VX + in.SteerTargets[i][0]) * 0.5;
            a->VY = (a->VY + in.SteerTargets[i][1]) * 0.5;
        }
        if (m.Pushed[static_cast<std::size_t>(i)]) {
            // Whole numbers stored as reals: a zero force is +0.0.
            a->VX = static_cast<double>(in.AttractSign
                * FastRoundHalfEven(static_cast<double>(static_cast<std::int64_t>(a->X) - in.MouseX) * 0.1));
            a->VY = static_cast<double>(in.AttractSign
                * FastRoundHalfEven(static_cast<double>(static_cast<std::int64_t>(a->Y) - in.MouseY) * 0.1));
        } else {
            // Jitter(0.1): VX's draw first.
            const std::int32_t d = sequence.Next(3) - 1;
            a->VX = a->VX + d * 0.1;
            const std::int32_t e = sequence.Next(3) - 1;
            a->VY = a->VY + e * 0.1;
        }
        if (a->X < in.BoundLeft)
            a->X = in.BoundRight;
        if (a->X > in.BoundRight)
            a->X = in.BoundLeft;
        if (a->Y < in.BoundTop)
            a->Y = in.BoundBottom;
        if (a->Y > in.BoundBottom)
            a->Y = in.BoundTop;
        a->X = static_cast<std::int32_t>(a->X + FastRoundHalfEven(a->VX));
        a->Y = static_cast<std::int32_t>(a->Y + FastRoundHalfEven(a->VY));
    }
}

} // namespace

void MoveAgentsFast(TFastPaths& Fast, TAgentSpan Agents, const TMoveInputs& In, std::uint32_t& Seed)
{
    TMoveCache& cache = Fast.Cache<TMoveCache>();
    const std::int32_t n = static_cast<std::int32_t>(Agents.size());
    const int parts = Fast.Settings.PartsFor(n, Fast.Settings.MoveParallelFrom);
    cache.Pushed.resize(static_cast<std::size_t>(n));
    cache.Draws.resize(static_cast<std::size_t>(parts));
    cache.Seeds.resize(static_cast<std::size_t>(parts));
    TMove m{Agents.data(), n, parts, In, cache.Pushed, cache.Draws, cache.Seeds};
    RunParts(Fast.Pool, m, m.Parts, FindPushed);
    const std::uint32_t after = vcl::TRandomSequence::Split(Seed, cache.Draws, cache.Seeds);
    RunParts(Fast.Pool, m, m.Parts, MovePart);
    Seed = after;
}
