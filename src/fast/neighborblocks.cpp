// The stages that build the neighbour pass's grid of blocks, each over one part of the agent list.
#include "fast/neighborblocks.h"

#include "fast/neighborscan.h"
#include "fast/prefetch.h"

#include <algorithm>

namespace {

// Calls visit(c) for the cells of the 3 by 3 block around (cx, cy) that lie in the grid, row-major.
template <class Visit>
inline void ForEachBlockCell(const TGridShape& g, std::int32_t cx, std::int32_t cy, Visit visit)
{
    const std::int32_t x0 = std::max(cx - 1, 0), x1 = std::min(cx + 1, g.Cols - 1);
    for (std::int32_t y = std::max(cy - 1, 0); y <= std::min(cy + 1, g.Rows - 1); ++y)
        for (std::int32_t x = x0; x <= x1; ++x)
            visit(y * g.Cols + x);
}

} // namespace

void TBlockGrid::Prepare(std::int32_t n, int Parts)
{
    FN = n;
    FParts = Parts;
    for (TTable<std::int32_t>* t : {&X, &Y, &CellOf})
        t->Resize(n);
    Scan.Resize(n);
    VX.Resize(n);
    VY.Resize(n);
    if (FPartBounds.size() < static_cast<std::size_t>(Parts)) {
        FPartBounds.resize(static_cast<std::size_t>(Parts));
        FPartCount.resize(static_cast<std::size_t>(Parts));
        FPartBlockFill.resize(static_cast<std::size_t>(Parts));
        FPartOrderFill.resize(static_cast<std::size_t>(Parts));
    }
}

TPart TBlockGrid::Part(int part) const
{
    auto bound = [this](int p) { return static_cast<std::int32_t>(static_cast<std::int64_t>(FN) * p / FParts); };
    return {bound(part), bound(part + 1)};
}

void TBlockGrid::GatherPart(TAgentFields* const* Agents, std::array<std::int32_t, 2>* Positions, int part)
{
    const TPart r = Part(part);
    TBounds b{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (std::int32_t i = r.First; i < r.End; ++i) {
        if (i + 16 < r.End)
            PrefetchMembers(Agents[i + 16]->X, Agents[i + 16]->VY);
        const TAgentFields* a = Agents[i];
        X[i] = a->X;
        Y[i] = a->Y;
        VX[i] = a->VX;
        VY[i] = a->VY;
        Positions[i] = {a->X, a->Y};
        b.MinX = std::min<std::int64_t>(b.MinX, a->X);
        b.MaxX = std::max<std::int64_t>(b.MaxX, a->X);
        b.MinY = std::min<std::int64_t>(b.MinY, a->Y);
        b.MaxY = std::max<std::int64_t>(b.MaxY, a->Y);
    }
    FPartBounds[static_cast<std::size_t>(part)] = b;
}

void TBlockGrid::ChooseCellSize(std::int64_t Radius)
{
    TBounds b = FPartBounds[0];
    for (int p = 1; p < FParts; ++p) {
        const TBounds& o = FPartBounds[static_cast<std::size_t>(p)];
        b = {std::min(b.MinX, o.MinX), std::min(b.MinY, o.MinY), std::max(b.MaxX, o.MaxX), std::max(b.MaxY, o.MaxY)};
    }
    // Cells at least as wide as the radius keep every neighbour within the 3 by 3 block. Agents
    // far off the drawing area would spread the grid thin, so it is capped and the cells widened.
    const std::int64_t cellCap = std::max<std::int64_t>(4096, 4 * static_cast<std::int64_t>(FN));
    std::int64_t side = std::max<std::int64_t>(Radius, 1);
    for (;;) {
        const std::int64_t cols = (b.MaxX - b.MinX) / side + 1;
        const std::int64_t rows = (b.MaxY - b.MinY) / side + 1;
        if (cols <= cellCap && rows <= cellCap && cols * rows <= cellCap) {
            // Within a block |dx| and |dy| stay below 2 side, which fits in 16 bits for packed cells.
            Grid = {b.MinX, b.MinY, side, static_cast<std::int32_t>(cols), static_cast<std::int32_t>(rows),
                side <= MaxPackedSide};
            return;
        }
        side *= 2;
    }
}

void TBlockGrid::CountPart(int part)
{
    const TPart r = Part(part);
    TTable<std::int32_t>& count = FPartCount[static_cast<std::size_t>(part)];
    count.Resize(Grid.Cells());
    std::fill(count.Data(), count.Data() + Grid.Cells(), 0);
    for (std::int32_t i = r.First; i < r.End; ++i) {
        const std::int64_t cx = (X[i] - Grid.MinX) / Grid.Side;
        const std::int64_t cy = (Y[i] - Grid.MinY) / Grid.Side;
        const std::int32_t c = static_cast<std::int32_t>(cy * Grid.Cols + cx);
        CellOf[i] = c;
        ++count[c];
    }
}

void TBlockGrid::BlockSums(const TTable<std::int32_t>& Count, TTable<std::int32_t>& Sum)
{
    const std::int32_t cols = Grid.Cols, rows = Grid.Rows;
    FRowSum.Resize(Grid.Cells());
    for (std::int32_t y = 0; y < rows; ++y) {
        const std::int32_t row = y * cols;
        for (std::int32_t x = 0; x < cols; ++x)
            FRowSum[row + x]
                = Count[row + x] + (x > 0 ? Count[row + x - 1] : 0) + (x + 1 < cols ? Count[row + x + 1] : 0);
    }
    Sum.Resize(Grid.Cells());
    for (std::int32_t c = 0; c < Grid.Cells(); ++c)
        Sum[c] = FRowSum[c] + (c >= cols ? FRowSum[c - cols] : 0) + (c + cols < Grid.Cells() ? FRowSum[c + cols] : 0);
}

void TBlockGrid::SizeBlocks()
{
    const std::int32_t cells = Grid.Cells();
    FTotal.Resize(cells);
    std::copy(FPartCount[0].Data(), FPartCount[0].Data() + cells, FTotal.Data());
    for (int p = 1; p < FParts; ++p)
        for (std::int32_t c = 0; c < cells; ++c)
            FTotal[c] += FPartCount[static_cast<std::size_t>(p)][c];
    BlockSums(FTotal, FSum);
    BlockStart.Resize(cells + 1);
    BlockStart[0] = 0;
    for (std::int32_t c = 0; c < cells; ++c)
        BlockStart[c + 1] = BlockStart[c] + FSum[c];

    // Within a block and within a cell's run of the scan order, each part's agents follow those
    // of the parts before it, which keeps both in increasing index.
    TTable<std::int32_t>& blockFill0 = FPartBlockFill[0];
    TTable<std::int32_t>& orderFill0 = FPartOrderFill[0];
    blockFill0.Resize(cells);
    orderFill0.Resize(cells);
    for (std::int32_t c = 0, sum = 0; c < cells; ++c) {
        blockFill0[c] = BlockStart[c];
        orderFill0[c] = sum;
        sum += FTotal[c];
    }
    for (int p = 1; p < FParts; ++p) {
        const TTable<std::int32_t>& before = FPartCount[static_cast<std::size_t>(p - 1)];
        BlockSums(before, FSum);
        TTable<std::int32_t>& blockFill = FPartBlockFill[static_cast<std::size_t>(p)];
        TTable<std::int32_t>& orderFill = FPartOrderFill[static_cast<std::size_t>(p)];
        blockFill.Resize(cells);
        orderFill.Resize(cells);
        for (std::int32_t c = 0; c < cells; ++c) {
            blockFill[c] = FPartBlockFill[static_cast<std::size_t>(p - 1)][c] + FSum[c];
            orderFill[c] = FPartOrderFill[static_cast<std::size_t>(p - 1)][c] + before[c];
        }
    }
    const std::int32_t entries = BlockStart[cells];
    BlockIndex.Resize(entries);
    BlockX.Resize(Grid.Packed ? 0 : entries);
    BlockY.Resize(Grid.Packed ? 0 : entries);
    BlockXY.Resize(Grid.Packed ? entries : 0);
}

void TBlockGrid::FillPart(TAgentFields* const* Agents, int part)
{
    const TPart r = Part(part);
    TTable<std::int32_t>& blockFill = FPartBlockFill[static_cast<std::size_t>(part)];
    TTable<std::int32_t>& orderFill = FPartOrderFill[static_cast<std::size_t>(part)];
    // Going through the part's agents in list order lists them in every block in increasing index.
    for (std::int32_t i = r.First; i < r.End; ++i) {
        const std::int32_t own = CellOf[i];
        const std::uint32_t xy = PackXY(X[i], Y[i]);
        ForEachBlockCell(Grid, own % Grid.Cols, own / Grid.Cols, [&](std::int32_t c) {
            const std::int32_t pos = blockFill[c]++;
            BlockIndex[pos] = i;
            if (Grid.Packed) {
                BlockXY[pos] = xy;
            } else {
                BlockX[pos] = X[i];
                BlockY[pos] = Y[i];
            }
            if (c == own) // the later agents of the block follow this one
                Scan[orderFill[c]++] = {Agents[i], VX[i], VY[i], i, X[i], Y[i], pos + 1, BlockStart[own + 1]};
        });
    }
}

std::size_t TBlockGrid::Bytes() const
{
    std::size_t bytes = VX.Bytes() + VY.Bytes() + BlockXY.Bytes() + Scan.Bytes();
    for (const TTable<std::int32_t>* t :
        {&X, &Y, &CellOf, &BlockStart, &BlockIndex, &BlockX, &BlockY, &FTotal, &FSum, &FRowSum})
        bytes += t->Bytes();
    for (const auto* parts : {&FPartCount, &FPartBlockFill, &FPartOrderFill})
        for (const TTable<std::int32_t>& t : *parts)
            bytes += t.Bytes();
    return bytes;
}
