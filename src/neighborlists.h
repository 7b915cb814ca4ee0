// What the indexed neighbour pass writes per agent: its Neighbors list, kept near its length, and the neighbours'
// mean velocity, summed four agents at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Sets List to Entries[0, Count), keeping its storage within about an eighth of its length: grown
// with that much room, and given back once it holds a quarter more than needed. Neighbour counts
// drift slowly, so a list is reallocated only now and then, not every tick.
void StoreList(std::vector<std::int32_t>& List, const std::int32_t* Entries, std::int32_t Count);

// The neighbours' mean velocities, four agents at a time. Each sum is a chain of additions in
// list order, each waiting for the one before; four chains side by side keep the adder busy
// while every sum still adds its own terms in its own order, from 0, as the check does.
class TMeanBatch {
public:
    // VX and VY by list index, as they were before the pass.
    TMeanBatch(const double* VX, const double* VY) : FVX(VX), FVY(VY) {}

    // Target becomes the mean velocity of the agents List[0, Count); List must stay as it is
    // until the batch is flushed.
    void Add(const std::int32_t* List, std::int32_t Count, std::array<double, 2>& Target)
    {
        FList[FSize] = List;
        FCount[FSize] = Count;
        FTarget[FSize] = &Target;
        if (++FSize == 4)
            Flush();
    }

    // Writes the targets still pending.
    void Flush();

private:
    const double* FVX;
    const double* FVY;
    const std::int32_t* FList[4] = {};
    std::int32_t FCount[4] = {};
    std::array<double, 2>* FTarget[4] = {};
    int FSize = 0;
};
