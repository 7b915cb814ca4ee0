// Neighbour lists written one after another into storage kept from pass to pass, and the neighbours' mean velocities.
#include "neighborlists.h"

#include "neighborscan.h"

#include <algorithm>

#if RUZIVEDUZ_SIMD_X86
#include <immintrin.h>
#endif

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

// Lists' storage up to this size is written with plain stores, and streamed beyond it. Streamed
// entries go past the caches to memory, which is slower for lists that fit in the last-level cache:
// at 20,000 agents (11 MB of lists) plain stores took 5 % less time on the pass, at 50,000 (59 MB)
// streaming took a fifth less.
constexpr std::size_t StreamFromBytes = 24u << 20;

// Copies Count entries to To with streaming stores over the whole cache lines they fill, which need
// not read the lines they overwrite. A pass writes every list, and large lists do not fit in the
// caches: read first, every line would travel twice. The partial lines at either end, which the
// lists before and after share, are written as usual.
void StreamEntries(std::int32_t* To, const std::int32_t* Entries, std::size_t Count)
{
#if RUZIVEDUZ_SIMD_X86
    const std::uintptr_t firstLine = (reinterpret_cast<std::uintptr_t>(To) + 63) & ~std::uintptr_t{63};
    const std::size_t head = (firstLine - reinterpret_cast<std::uintptr_t>(To)) / sizeof(std::int32_t);
    if (Count < head + 16) { // no whole line
        std::copy(Entries, Entries + Count, To);
        return;
    }
    std::copy(Entries, Entries + head, To);
    std::size_t k = head;
    for (; k + 16 <= Count; k += 16) {
        for (std::size_t q = 0; q < 16; q += 4)
            _mm_stream_si128(reinterpret_cast<__m128i*>(To + k + q),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(Entries + k + q)));
    }
    std::copy(Entries + k, Entries + Count, To + k);
#else
    std::copy(Entries, Entries + Count, To);
#endif
}

} // namespace

void TListArena::TWriter::Store(TNeighborList& List, const std::int32_t* Entries, std::int32_t Count)
{
    if (Count <= 1) {
        List.Share(Entries, Count); // entry 0 lies in the list itself
        return;
    }
    const std::size_t count = static_cast<std::size_t>(Count);
    if (static_cast<std::size_t>(FEnd - FAt) < count)
        FArena->TakeBlock(*this, count);
    if (FStream)
        StreamEntries(FAt, Entries, count);
    else
        std::copy(Entries, Entries + count, FAt);
    List.Share(FAt, Count);
    FAt += count;
}

void TListArena::TWriter::Finish()
{
#if RUZIVEDUZ_SIMD_X86
    _mm_sfence(); // the streamed entries reach memory before the scan is known to be done
#endif
}

void TListArena::Begin(int Threads)
{
    FWriters.resize(static_cast<std::size_t>(Threads));
    const bool stream = FLastUsed * sizeof(std::int32_t) > StreamFromBytes;
    for (TWriter& w : FWriters) {
        w.FArena = this;
        w.FAt = w.FEnd = nullptr;
        w.FStream = stream;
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

std::size_t TListArena::WorkingBytes() const
{
    return FSegments.capacity() * sizeof(TSegment) + FWriters.capacity() * sizeof(TWriter);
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
