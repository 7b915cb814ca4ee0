// One run's fast paths: the settings they run with and everything they keep from tick to tick, so that several
// runs in one process never share a knob, a cache or a thread.
#pragma once

#include "fast/fields.h"
#include "fast/neighborlists.h"
#include "fast/threadpool.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

// How a run's fast paths run. They change where and when the work is done, never a result.
struct TFastSettings {
    // False: every pass runs its literal steps alone.
    bool Enabled = true;
    // Threads a pass may use; 1 keeps every pass on the calling thread.
    int Threads = DefaultPassThreads();
    // The most candidates the neighbour scan takes at a time: 16 (AVX-512), 8 (AVX2), 4 (WebAssembly
    // SIMD) or 1 (the scalar step). The scan takes the widest the build and the processor have up to this.
    int SimdLanes = 16;
    // Below these crowd sizes a stage stays on one thread: waking a helper would cost more than it saves.
    std::int32_t NeighborParallelFrom = 1500;
    std::int32_t MoveParallelFrom = 4000;
    std::int32_t MarkParallelFrom = 4000;
    std::int32_t DrawParallelFrom = 2000;
    // The neighbour pass sizes its blocks in parts of the grid's rows from this many cells times
    // parts of the list on (each part counts the agents of every cell).
    std::int32_t SizeParallelFrom = 4096;

    // The parts a stage over n items splits into, from From items on.
    int PartsFor(std::int32_t n, std::int32_t From) const
    {
        return n >= From ? std::clamp(Threads, 1, std::max<std::int32_t>(n, 1)) : 1;
    }
};

// An agent's nearest neighbour (entry 0 of its list) and MinDist as the indexed neighbour pass left them.
struct TPassNearest {
    std::int32_t Entry0;
    double MinDist;
};

// The passes that keep something from tick to tick, each in a cache private to its file, made on
// its first run; the cache names its pass as its Kind.
enum class TCachedPass { Neighbors, Move, Grid, Bands, Count };

class TPassCache {
public:
    virtual ~TPassCache() = default;
};

// The padding is meant: the pool and the list storage each start a cache line.
class TFastPaths { // NOLINT(clang-analyzer-optin.performance.Padding)
public:
    TFastPaths() = default;
    TFastPaths(const TFastPaths&) = delete;
    TFastPaths& operator=(const TFastPaths&) = delete;

    TFastSettings Settings;
    // The run's helper threads, shared by its passes, which run one after another. On cache lines of
    // their own, as the list storage is: a waiting thread watches the pool's counters while the
    // others take blocks of the storage.
    alignas(64) TThreadPool Pool;
    // Where the indexed neighbour pass writes the agents' lists: it must outlive every agent whose
    // list it holds.
    alignas(64) TListArena Lists;

    // A pass's cache, made on first need.
    template <class TCache>
    TCache& Cache()
    {
        std::unique_ptr<TPassCache>& slot = FCaches[static_cast<std::size_t>(TCache::Kind)];
        if (!slot)
            slot = std::make_unique<TCache>();
        return static_cast<TCache&>(*slot);
    }
    // The cache if made, else null.
    template <class TCache>
    const TCache* FindCache() const
    {
        return static_cast<const TCache*>(FCaches[static_cast<std::size_t>(TCache::Kind)].get());
    }

    // One tick: from its start to its end, what a pass leaves for a later pass of the same tick
    // stays valid. Outside a tick a handler may change anything between two passes.
    class TTick {
    public:
        explicit TTick(TFastPaths& Fast) : FFast(Fast) { FFast.SetInTick(true); }
        ~TTick() { FFast.SetInTick(false); }
        TTick(const TTick&) = delete;
        TTick& operator=(const TTick&) = delete;

    private:
        TFastPaths& FFast;
    };

    // The agent list and the cell grid as the unit hands them to the passes. The agents' view is
    // made again for every pass outside a tick, and once within one (no handler runs in a tick to
    // change the list). The cells' view stands until the unit makes or releases the cells again.
    template <class T>
    struct TView {
        std::vector<T*> Items;
        bool Current = false;
    };
    TView<TAgentFields> AgentView;
    TView<TCellFields> CellView;
    bool InTick() const { return FInTick; }

    // The neighbour pass's table of what it left in every agent's entry 0 and MinDist, kept for the
    // lines of the same tick: NearestTable(Agents) is null unless a pass on exactly these agents
    // ran in this tick.
    void PassRan(TAgentSpan Agents, const TPassNearest* Table);
    const TPassNearest* NearestTable(TAgentSpan Agents) const;

private:
    // Entering and leaving a tick alike forget what the passes left for one another.
    void SetInTick(bool InTick);

    std::unique_ptr<TPassCache> FCaches[static_cast<std::size_t>(TCachedPass::Count)];
    bool FInTick = false;
    TAgentFields* const* FNearestAgents = nullptr;
    std::int32_t FNearestCount = 0;
    const TPassNearest* FNearest = nullptr;
};
