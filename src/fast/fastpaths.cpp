// A run's fast paths: the tick's scope and the neighbour table it hands from the pass to the lines.
#include "fast/fastpaths.h"

void TFastPaths::SetInTick(bool InTick)
{
    FInTick = InTick;
    AgentView.Current = false;
    FNearest = nullptr;
}

void TFastPaths::PassRan(TAgentSpan Agents, const TPassNearest* Table)
{
    FNearest = FInTick ? Table : nullptr;
    FNearestAgents = Agents.data();
    FNearestCount = static_cast<std::int32_t>(Agents.size());
}

const TPassNearest* TFastPaths::NearestTable(TAgentSpan Agents) const
{
    const bool same = FNearestAgents == Agents.data() && FNearestCount == static_cast<std::int32_t>(Agents.size());
    return FInTick && same ? FNearest : nullptr;
}
