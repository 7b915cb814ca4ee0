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

void TBlockGrid::Prepare(std::int32_t n, int Parts, std::int32_t SizeParallelFrom)
{
    FN = n;
    FParts = Parts;
    FSizeParallelFrom = SizeParallelFrom;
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
            FTotal.Resize(Grid.Cells());
            FSum.Resize(Grid.Cells());
            BlockStart.Resize(Grid.Cells() + 1);
            // Sizing the blocks reads every part's count of every cell.
            const bool split = FParts > 1 && std::int64_t{Grid.Cells()} * FParts >= FSizeParallelFrom;
            FSizeParts = split ? std::min(FParts, Grid.Rows) : 1;
            if (FRowScratch.size() < static_cast<std::size_t>(FSizeParts)) {
                FRowScratch.resize(static_cast<std::size_t>(FSizeParts));
                FRowAgents.resize(static_cast<std::size_t>(FSizeParts));
                FRowEntries.resize(static_cast<std::size_t>(FSizeParts));
            }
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

TPart TBlockGrid::RowPart(int part) const
{
    auto bound
        = [this](int p) { return static_cast<std::int32_t>(static_cast<std::int64_t>(Grid.Rows) * p / FSizeParts); };
    return {bound(part), bound(part + 1)};
}

void TBlockGrid::SumRowsPart(int part)
{
    const TPart rows = RowPart(part);
    const std::int32_t cols = Grid.Cols;
    // The agents of the part's rows and of the row on either side, summed over the list's parts,
    // then each row's cells summed with their left and right neighbours.
    const std::int32_t top = std::max(rows.First - 1, 0), bottom = std::min(rows.End + 1, Grid.Rows);
    const std::int32_t first = top * cols, last = bottom * cols;
    TTable<std::int32_t>& scratch = FRowScratch[static_cast<std::size_t>(part)];
    scratch.Grow(2 * (last - first));
    std::int32_t* total = scratch.Data();
    std::int32_t* across = total + (last - first);
    std::copy(FPartCount[0].Data() + first, FPartCount[0].Data() + last, total);
    for (int p = 1; p < FParts; ++p) {
        const std::int32_t* count = FPartCount[static_cast<std::size_t>(p)].Data() + first;
        for (std::int32_t c = 0; c < last - first; ++c)
            total[c] += count[c];
    }
    for (std::int32_t y = 0; y < bottom - top; ++y) {
        const std::int32_t row = y * cols;
        for (std::int32_t x = 0; x < cols; ++x)
            across[row + x]
                = total[row + x] + (x > 0 ? total[row + x - 1] : 0) + (x + 1 < cols ? total[row + x + 1] : 0);
    }
    std::int32_t agents = 0, entries = 0;
    for (std::int32_t c = rows.First * cols; c < rows.End * cols; ++c) {
        const std::int32_t k = c - first;
        const std::int32_t sum
            = across[k] + (c >= cols ? across[k - cols] : 0) + (c + cols < Grid.Cells() ? across[k + cols] : 0);
        FTotal[c] = total[k];
        FSum[c] = sum;
        agents += total[k];
        entries += sum;
    }
    FRowAgents[static_cast<std::size_t>(part)] = agents;
    FRowEntries[static_cast<std::size_t>(part)] = entries;
}

void TBlockGrid::PlaceRows()
{
    // Each part of the rows starts where the parts before it end.
    std::int32_t agents = 0, entries = 0;
    for (int part = 0; part < FSizeParts; ++part) {
        const std::int32_t a = FRowAgents[static_cast<std::size_t>(part)];
        const std::int32_t e = FRowEntries[static_cast<std::size_t>(part)];
        FRowAgents[static_cast<std::size_t>(part)] = agents;
        FRowEntries[static_cast<std::size_t>(part)] = entries;
        agents += a;
        entries += e;
    }
    const std::int32_t cells = Grid.Cells();
    BlockStart[cells] = entries;
    for (int p = 0; p < FParts; ++p) {
        FPartBlockFill[static_cast<std::size_t>(p)].Resize(cells);
        FPartOrderFill[static_cast<std::size_t>(p)].Resize(cells);
    }
    BlockIndex.Resize(entries);
    BlockX.Resize(Grid.Packed ? 0 : entries);
    BlockY.Resize(Grid.Packed ? 0 : entries);
    BlockXY.Resize(Grid.Packed ? entries : 0);
}

void TBlockGrid::PlaceRowsPart(int part)
{
    const TPart rows = RowPart(part);
    const std::int32_t cols = Grid.Cols;
    std::int32_t entries = FRowEntries[static_cast<std::size_t>(part)];
    std::int32_t agents = FRowAgents[static_cast<std::size_t>(part)];
    // Within a block and within a cell's run of the scan order, each part's agents follow those
    // of the parts before it, which keeps both in increasing index.
    for (std::int32_t y = rows.First; y < rows.End; ++y) {
        for (std::int32_t x = 0; x < cols; ++x) {
            const std::int32_t c = y * cols + x;
            BlockStart[c] = entries;
            std::int32_t block = entries, order = agents;
            entries += FSum[c];
            agents += FTotal[c];
            for (int p = 0; p < FParts; ++p) {
                FPartBlockFill[static_cast<std::size_t>(p)][c] = block;
                FPartOrderFill[static_cast<std::size_t>(p)][c] = order;
                if (p + 1 == FParts)
                    break;
                const TTable<std::int32_t>& count = FPartCount[static_cast<std::size_t>(p)];
                ForEachBlockCell(Grid, x, y, [&](std::int32_t n) { block += count[n]; });
                order += count[c];
            }
        }
    }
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
    for (const TTable<std::int32_t>* t : {&X, &Y, &CellOf, &BlockStart, &BlockIndex, &BlockX, &BlockY, &FTotal, &FSum})
        bytes += t->Bytes();
    for (const TTable<std::int32_t>& t : FRowScratch)
        bytes += t.Bytes();
    for (const auto* parts : {&FPartCount, &FPartBlockFill, &FPartOrderFill})
        for (const TTable<std::int32_t>& t : *parts)
            bytes += t.Bytes();
    return bytes;
}
