// What the indexed neighbour pass writes per agent: its Neighbors list, into storage it writes over from tick to tick,
// and the neighbours' mean velocity, summed four agents at a time.
#pragma once

#include "fast/neighborlist.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The storage the indexed pass writes the agents' Neighbors lists into: blocks handed out in turn to
// the pass's threads, each writing its lists one after another. Every pass writes every list again
// from the start of the storage, over the lists of the pass before, which no check reads (a list
// keeps its entry 0, the one entry a check may keep, in itself). So a pass allocates only when its
// lists outgrow what the passes before needed, and the storage holds the entries and little more:
// what is left at the end of blocks, and of the storage, which grows by a sixteenth at a time and
// gives back what the passes have not needed for a while.
class TListArena {
public:
    // One thread's share of a pass.
    class TWriter {
    public:
        // Where a list of up to Count entries may be written in place, or null when the thread's
        // block has less room than that.
        std::int32_t* Room(std::size_t Count) const
        {
            return static_cast<std::size_t>(FEnd - FAt) >= Count ? FAt : nullptr;
        }
        // List becomes Entries[0, Count): kept where they are when written at Room's place,
        // copied into the thread's block otherwise (a list of one entry holds it itself). Returns
        // where the entries lie, which stays so until the next pass.
        const std::int32_t* Store(TNeighborList& List, const std::int32_t* Entries, std::int32_t Count);

    private:
        friend class TListArena;
        TListArena* FArena = nullptr;
        std::int32_t* FAt = nullptr; // the rest of the thread's block
        std::int32_t* FEnd = nullptr;
    };

    TListArena() = default;
    TListArena(const TListArena&) = delete;
    TListArena& operator=(const TListArena&) = delete;

    // Before a pass on Threads threads: Writer(0) ... Writer(Threads - 1), and the storage free
    // to be written over from its start. Every list the pass of before stored must be stored again
    // (or shortened with KeepHeadOfShared) before it is read.
    void Begin(int Threads);
    TWriter& Writer(int Slot) { return FWriters[static_cast<std::size_t>(Slot)]; }
    // After the pass, on one thread.
    void End();

    // The storage held for the lists.
    std::size_t Bytes() const { return FEntries * sizeof(std::int32_t); }

private:
    struct TSegment {
        std::unique_ptr<std::int32_t[]> Entries;
        std::size_t Size;
    };
    // Gives Writer a block that holds at least Count entries.
    void TakeBlock(TWriter& Writer, std::size_t Count);
    void FreeSegmentsFrom(std::size_t First);

    std::vector<TSegment> FSegments; // never moved once made
    std::size_t FEntries = 0; // in all segments
    std::size_t FSegment = 0, FOffset = 0; // where the next block starts
    std::size_t FBlock = 0; // entries a block holds in this pass
    std::size_t FUsed = 0, FLastUsed = 0; // entries handed out in blocks by this pass, by the one before
    std::size_t FSegmentsNeeded = 0; // the most segments a pass wrote since the storage was last trimmed
    std::uint32_t FPasses = 0;
    std::vector<TWriter> FWriters;
    std::mutex FLock; // over taking blocks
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

private:
    const double* FVX;
    const double* FVY;
    const std::int32_t* FList[Size] = {};
    std::int32_t FCount[Size] = {};
    std::array<double, 2>* FTarget[Size] = {};
    int FSize = 0;
};
