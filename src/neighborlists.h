// What the indexed neighbour pass writes per agent: its Neighbors list, in storage traded between lists from tick to
// tick, and the neighbours' mean velocity, summed four agents at a time.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// The storage of the agents' Neighbors lists. Each list's capacity is one of a fixed series of
// sizes about a sixteenth apart. During a scan a list is written into its own storage when that
// holds it; a list that outgrew its storage is kept aside, and after the scan it gets storage of
// its new size from the spares, which lists that shrank well below their storage have handed in
// meanwhile. Trading after the scan, rather than at once, leaves the spares to cover only how much
// the lists grow from one tick to the next, not the order in which they change; once a scene has
// run a while no tick allocates, and spares that lie unused give their memory back.
class TListStore {
public:
    // One thread's share of a scan.
    class TBatch {
    public:
        // Sets List to Entries[0, Count) in its own storage when that holds it; otherwise keeps
        // the entries aside for Settle.
        void Store(std::vector<std::int32_t>& List, const std::int32_t* Entries, std::int32_t Count);
        // At the end of the thread's share: makes what it stored visible to the other threads.
        void Finish();

    private:
        friend class TListStore;
        struct TLater {
            std::vector<std::int32_t>* List;
            const std::int32_t* Entries; // aside, for a list that outgrew its storage
            std::int32_t Count;
            // The list's storage when it was stored: read later from here, since the list itself
            // has long left the cache.
            std::int32_t Capacity;
        };
        static std::int32_t CapacityOf(const std::vector<std::int32_t>& List);
        std::int32_t* Aside(std::int32_t Count);

        std::vector<TLater> FGrown, FShrunk;
        std::vector<std::vector<std::int32_t>> FChunks; // the entries kept aside, kept from pass to pass
        std::size_t FChunk = 0, FUsed = 0;
        std::size_t FChunksNeeded = 0; // the most chunks a pass used since they were last trimmed, and one
        std::size_t FListBytes = 0; // storage of the lists stored in place
        bool FStream = false; // the entries streamed past the caches
    };

    // Before a scan on Threads threads: Batch(0) ... Batch(Threads - 1), emptied.
    void Begin(int Threads);
    TBatch& Batch(int Slot) { return FBatches[static_cast<std::size_t>(Slot)]; }

    // After the scan, in three steps. PlanTrades, on one thread: the lists that shrank well below
    // their storage traded for spares, and storage for the lists kept aside, from the spares where
    // there are any. CopyTrades, on as many threads as there are: the entries into the storage
    // traded for. Settle, on one thread: the spares held to a sixteenth of the lists' storage.
    void PlanTrades();
    void CopyTrades();
    void Settle();

    std::size_t SpareBytes() const { return FSpareBytes; }
    // The working storage of the batches (the entries kept aside and the records of trades).
    std::size_t WorkingBytes() const;

private:
    static constexpr std::uint32_t NoTrade = UINT32_MAX;
    // A list's entries, kept aside or in the storage it handed in, are copied into Storage, which
    // then trades places with the list's.
    struct TTrade {
        std::vector<std::int32_t>* List;
        std::vector<std::int32_t> Storage;
        const std::int32_t* Entries;
        std::int32_t Count;
        std::uint32_t Next; // the trade that takes the storage this list hands in, made after it
    };
    struct TClass {
        std::vector<std::vector<std::int32_t>> Spares;
        // The last Held.size() spares were handed in during this pass's planning by lists that
        // shrank and still hold their entries, to be copied by the trades listed here.
        std::vector<std::uint32_t> Held;
        std::size_t LowWater = 0; // fewest spares since the last look: that many were not needed
    };
    // The class of which Capacity is the size, or NoClass.
    static constexpr std::size_t NoClass = SIZE_MAX;
    static std::size_t SpareClass(std::size_t Capacity);
    // Hands List's storage in as a spare, or back to the heap when it is of no class's size. HeldBy:
    // the trade that is still to copy the list's entries out of it, if any.
    void Hand(std::vector<std::int32_t>& List, std::uint32_t HeldBy = NoTrade);
    bool Take(std::size_t First, std::size_t Last, std::vector<std::int32_t>& Into);
    void AddTrade(std::vector<std::int32_t>* List, std::vector<std::int32_t>&& Storage, const std::int32_t* Entries,
        std::int32_t Count);
    void Copy(TTrade& Trade);
    void FreeSpares(std::size_t Target, bool OnlyUnused = false);

    std::vector<TBatch> FBatches;
    std::vector<TTrade> FTrades;
    std::vector<std::uint32_t> FFirsts; // the trades that take storage no list of this pass handed in
    std::atomic<std::size_t> FNextFirst{0}; // the first of FFirsts no thread has taken
    bool FTakesHeld = false; // the trade being planned takes storage a list of this pass handed in
    std::vector<std::vector<std::int32_t>> FReleased; // storage of no class's size, freed after the copies
    std::vector<TClass> FClasses;
    std::size_t FSpareBytes = 0;
    std::size_t FListBytes = 0; // the lists' storage after the last pass
    std::size_t FPlannedBytes = 0; // the lists' storage once the planned trades are made
    std::uint32_t FPasses = 0;
};

// The neighbours' mean velocities, four agents at a time. Each sum is a chain of additions in
// list order, each waiting for the one before; four chains side by side keep the adder busy
// while every sum still adds its own terms in its own order, from 0, as the check does.
class TMeanBatch {
public:
    static constexpr int Size = 4;

    // VX and VY by list index, as they were before the pass.
    TMeanBatch(const double* VX, const double* VY) : FVX(VX), FVY(VY) {}

    // Target becomes the mean velocity of the agents List[0, Count); List must stay as it is
    // until the batch is flushed.
    void Add(const std::int32_t* List, std::int32_t Count, std::array<double, 2>& Target)
    {
        FList[FSize] = List;
        FCount[FSize] = Count;
        FTarget[FSize] = &Target;
        if (++FSize == Size)
            Flush();
    }

    // Writes the targets still pending.
    void Flush();
    // Agents added and not yet flushed: fewer than Size.
    int Pending() const { return FSize; }

private:
    const double* FVX;
    const double* FVY;
    const std::int32_t* FList[Size] = {};
    std::int32_t FCount[Size] = {};
    std::array<double, 2>* FTarget[Size] = {};
    int FSize = 0;
};
