// Neighbour lists written one after another into storage kept from pass to pass, and the neighbours' mean velocities.
#include "fast/neighborlists.h"

#include <algorithm>

namespace {

// A block holds a 128th of what the pass before stored, within these bounds (entries): what each
// thread leaves of its last block stays small beside the lists.
constexpr std::size_t MinBlock = 256;
constexpr std::size_t MaxBlock = 1 << 16;
// The storage grows by a sixteenth of what it holds, and by at least this many entries.
constexpr std::size_t MinSegment = 4096;
// Storage no list of a pass lies in: kept up to a sixteenth of what the pass stored, for a crowd
// whose lists grow again, and every this many passes only what one of them wrote.
constexpr std::uint32_t TrimEvery = 64;

} // namespace

const std::int32_t* TListArena::TWriter::Store(TNeighborList& List, const std::int32_t* Entries, std::int32_t Count)
{
    if (Count <= 1) {
        List.Share(Entries, Count); // entry 0 lies in the list itself
        return List.data();
    }
    const std::size_t count = static_cast<std::size_t>(Count);
    if (Entries != FAt) {
        if (static_cast<std::size_t>(FEnd - FAt) < count)
            FArena->TakeBlock(*this, count);
        // Plain stores: the lists follow one another, and the processor writes such a run to
        // memory as well as streaming stores would (streamed past the caches, the pass was slower).
        std::copy(Entries, Entries + count, FAt);
    }
    const std::int32_t* at = FAt;
    List.Share(at, Count);
    FAt += count;
    return at;
}

void TListArena::Begin(int Threads)
{
    FWriters.resize(static_cast<std::size_t>(Threads));
    for (TWriter& w : FWriters) {
        w.FArena = this;
        w.FAt = w.FEnd = nullptr;
    }
    FSegment = 0;
    FOffset = 0;
    FUsed = 0;
    FBlock = std::clamp(FLastUsed / 128, MinBlock, MaxBlock);
}

void TListArena::TakeBlock(TWriter& Writer, std::size_t Count)
{
    const std::lock_guard<std::mutex> lock(FLock);
    const std::size_t want = std::max(FBlock, Count);
    for (;;) {
        if (FSegment == FSegments.size()) {
            const std::size_t size = std::max({want, FEntries / 16, MinSegment});
            std::unique_ptr<std::int32_t[]> entries(new std::int32_t[size]);
            FSegments.push_back({std::move(entries), size});
            FEntries += size;
        }
        TSegment& seg = FSegments[FSegment];
        const std::size_t room = seg.Size - FOffset;
        if (room >= Count) {
            // The rest of a segment too small for a whole block is still a block.
            const std::size_t take = std::min(room, want);
            Writer.FAt = seg.Entries.get() + FOffset;
            Writer.FEnd = Writer.FAt + take;
            FOffset += take;
            FUsed += take;
            return;
        }
        ++FSegment;
        FOffset = 0;
    }
}

void TListArena::End()
{
    FLastUsed = FUsed;
    // No list lies beyond the segments this pass wrote. (Trimmed to each pass's own need, a segment
    // would come and go as the crowd breathes.)
    const std::size_t written = std::min(FSegment + 1, FSegments.size());
    FSegmentsNeeded = std::max(FSegmentsNeeded, written);
    if (++FPasses % TrimEvery == 0) {
        FreeSegmentsFrom(FSegmentsNeeded);
        FSegmentsNeeded = 0;
    }
    std::size_t writtenEntries = 0;
    for (std::size_t k = 0; k < written; ++k)
        writtenEntries += FSegments[k].Size;
    while (FSegments.size() > written && FEntries - writtenEntries > FUsed / 16)
        FreeSegmentsFrom(FSegments.size() - 1);
}

void TListArena::FreeSegmentsFrom(std::size_t First)
{
    while (FSegments.size() > First) {
        FEntries -= FSegments.back().Size;
        FSegments.pop_back();
    }
}

void TMeanBatch::Flush()
{
    double sx[Size] = {}, sy[Size] = {};
    std::int32_t common = 0;
    if (FSize == Size) {
        common = std::min(std::min(FCount[0], FCount[1]), std::min(FCount[2], FCount[3]));
        for (std::int32_t q = 0; q < common; ++q) {
            for (int a = 0; a < Size; ++a) {
                sx[a] += FVX[FList[a][q]];
                sy[a] += FVY[FList[a][q]];
            }
        }
    }
    for (int a = 0; a < FSize; ++a) {
        for (std::int32_t q = common; q < FCount[a]; ++q) {
            sx[a] += FVX[FList[a][q]];
            sy[a] += FVY[FList[a][q]];
        }
        (*FTarget[a])[0] = sx[a] / static_cast<double>(FCount[a]);
        (*FTarget[a])[1] = sy[a] / static_cast<double>(FCount[a]);
    }
    FSize = 0;
}
