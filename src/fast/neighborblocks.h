// The grid of the indexed neighbour pass: the agents bucketed into square cells, and for every cell its block, the
// agents of the 3 by 3 cells around it in increasing index. Built in stages that split over threads by parts of the
// agent list.
#pragma once

#include "fast/fields.h"

#include <array>
#include <cstdint>
#include <vector>

// A table of the pass indexed by its 32-bit agent, cell and block positions.
template <class T>
class TTable {
public:
    T& operator[](std::int32_t i) { return FItems[static_cast<std::size_t>(i)]; }
    const T& operator[](std::int32_t i) const { return FItems[static_cast<std::size_t>(i)]; }
    void Resize(std::int32_t n) { FItems.resize(static_cast<std::size_t>(n)); }
    // Grows the table to at least n entries, keeping those it has.
    void Grow(std::int32_t n)
    {
        if (static_cast<std::size_t>(n) > FItems.size())
            Resize(n);
    }
    T* Data() { return FItems.data(); }
    const T* Data() const { return FItems.data(); }
    std::size_t Bytes() const { return FItems.capacity() * sizeof(T); }

private:
    std::vector<T> FItems;
};

// The box the agents span.
struct TBounds {
    std::int64_t MinX, MinY, MaxX, MaxY;
};

// The grid over the agents' box: Cols by Rows square cells of Side pixels from (MinX, MinY).
struct TGridShape {
    std::int64_t MinX, MinY, Side;
    std::int32_t Cols, Rows;
    // The blocks hold 16-bit coordinate pairs (BlockXY) rather than BlockX and BlockY.
    bool Packed;
    std::int32_t Cells() const { return Cols * Rows; }
};

// An agent as its check reads it. The checks go cell by cell, and the tables by list index lie in
// the list's order: reading the agent, its position, velocity and block from them took a fetch
// from memory for each. The records lie in the order of the checks, which read them one after
// another.
struct TScanAgent {
    TAgentFields* Agent;
    double VX, VY;
    std::int32_t Index; // in the list
    std::int32_t X, Y;
    std::int32_t Begin, End; // its later candidates: [Begin, End) of its cell's block
};

// The agents [First, End) of one part of the list, which one thread handles in each stage.
struct TPart {
    std::int32_t First, End;
};

class TBlockGrid {
public:
    // The agents as the pass found them, by list index.
    TTable<std::int32_t> X, Y;
    TTable<double> VX, VY;
    TTable<std::int32_t> CellOf; // the agent's cell

    TGridShape Grid{};
    // Per cell: its block at [BlockStart[c], BlockStart[c + 1]) of the block tables.
    TTable<std::int32_t> BlockStart;
    // The agents cell by cell, each cell's in increasing index: the order of the scan.
    TTable<TScanAgent> Scan;
    // Every cell's block: the agents of the 3 by 3 cells around it, in increasing index.
    TTable<std::int32_t> BlockIndex, BlockX, BlockY;
    TTable<std::uint32_t> BlockXY;

    // Sizes the tables for n agents handled in Parts parts; the blocks are sized in parts of the
    // grid's rows from SizeParallelFrom cells times parts on.
    void Prepare(std::int32_t n, int Parts, std::int32_t SizeParallelFrom);
    TPart Part(int part) const;

    // Stage 1: the part's positions and velocities into the tables, and into Positions.
    void GatherPart(TAgentFields* const* Agents, std::array<std::int32_t, 2>* Positions, int part);
    // Stage 2: the cell size and the grid over the box every part spans.
    void ChooseCellSize(std::int64_t Radius);
    // Stage 3: the part's agents' cells, and its agents per cell.
    void CountPart(int part);
    // Stage 4, where each block starts and where each part's agents go in it, in SizeParts()
    // parts of the grid's rows (one where the grid is small): 4a the agents and the blocks' sizes
    // in the part's rows, 4b (one thread) where each part of the rows starts, 4c where the blocks
    // and each part of the list's agents start in the part's rows.
    int SizeParts() const { return FSizeParts; }
    void SumRowsPart(int part);
    void PlaceRows();
    void PlaceRowsPart(int part);
    // Stage 5: the part's agents into the blocks around their cells and into the scan order.
    void FillPart(TAgentFields* const* Agents, int part);

    std::size_t Bytes() const;

private:
    // The rows [First, End) of the grid that part of stage 4 handles.
    TPart RowPart(int part) const;

    std::int32_t FN = 0;
    int FParts = 1;
    std::int32_t FSizeParallelFrom = 0;
    int FSizeParts = 1;
    // By part of the rows: its scratch rows, its agents and block entries, and where they start.
    std::vector<TTable<std::int32_t>> FRowScratch;
    std::vector<std::int32_t> FRowAgents, FRowEntries;
    std::vector<TBounds> FPartBounds;
    // Per part, per cell: its agents there; where its next agent goes in the cell's block and in
    // the scan order.
    std::vector<TTable<std::int32_t>> FPartCount, FPartBlockFill, FPartOrderFill;
    TTable<std::int32_t> FTotal, FSum; // per cell: agents, and agents in its block
};
