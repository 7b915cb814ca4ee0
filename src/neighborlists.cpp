// Neighbour lists in storage of a fixed series of sizes traded between lists, and the neighbours' mean velocities.
#include "neighborlists.h"

#include "neighborscan.h"

#include <algorithm>

#if RUZIVEDUZ_SIMD_X86
#include <immintrin.h>
#endif

namespace {

// The series of capacities: every size up to 16, every even one up to 32, every multiple of 4 up
// to 64, then steps of about a sixteenth, rounded up to a multiple of 8, up to the largest list an
// agent count allows.
std::vector<std::int32_t> MakeClasses()
{
    std::vector<std::int32_t> caps;
    for (std::int32_t c = 1; c <= 64; c += c < 16 ? 1 : c < 32 ? 2 : 4)
        caps.push_back(c);
    for (std::int64_t c = 64; c < INT32_MAX;) {
        c = std::min<std::int64_t>((c + c / 16 + 7) / 8 * 8, INT32_MAX);
        caps.push_back(static_cast<std::int32_t>(c));
    }
    return caps;
}

const std::vector<std::int32_t> Classes = MakeClasses();

// The class of every count up to this is looked up rather than searched for: a pass settles
// thousands of lists, each looked up two or three times.
constexpr std::size_t LookedUpCounts = 8192;

std::size_t SearchClass(std::size_t Count)
{
    const std::int32_t count = static_cast<std::int32_t>(std::min<std::size_t>(Count, INT32_MAX));
    return static_cast<std::size_t>(std::lower_bound(Classes.begin(), Classes.end(), count) - Classes.begin());
}

const std::vector<std::uint16_t> ClassTable = [] {
    std::vector<std::uint16_t> table(LookedUpCounts + 1);
    for (std::size_t count = 0; count <= LookedUpCounts; ++count)
        table[count] = static_cast<std::uint16_t>(SearchClass(count));
    return table;
}();

// The first class that holds Count entries.
std::size_t ClassOf(std::size_t Count)
{
    return Count <= LookedUpCounts ? ClassTable[Count] : SearchClass(Count);
}

// Storage at most about an eighth too large stays with its list.
bool TooLarge(std::size_t Capacity, std::size_t Count)
{
    return Capacity > Count + Count / 8 + 2;
}

// A grown list may take a spare up to this many classes above its own (up to about three fifths
// larger than it needs): better than allocating, and traded down again once a smaller spare is
// free. Twice that reach saved a few allocations per tick but held a fifth more memory than the
// entries in a crowd that spreads out.
constexpr std::size_t GrowReach = 8;

// Entries kept aside go into chunks of this many, or one of their own when larger.
constexpr std::size_t ChunkEntries = 1 << 16;

// Lists' storage up to this size is written with plain stores, and streamed beyond it. Streamed
// entries go past the caches to memory, which is slower for lists that fit in the last-level cache:
// at 20,000 agents (11 MB of lists) plain stores took 5 % less time on the pass, at 50,000 (59 MB)
// streaming took a fifth less.
constexpr std::size_t StreamFromBytes = 24u << 20;

// Copies Count entries to To with streaming stores past its first cache line, which need not
// read the lines they overwrite. A pass writes every list, and large lists do not fit in the
// caches: read first, every line would travel twice. The first line, where entry 0 lies for the lines to
// be drawn, and the last, partial one are written as usual.
void StreamEntries(std::int32_t* To, const std::int32_t* Entries, std::size_t Count)
{
#if RUZIVEDUZ_SIMD_X86
    const std::uintptr_t firstLine = (reinterpret_cast<std::uintptr_t>(To) | 63) + 1;
    std::size_t head = (firstLine - reinterpret_cast<std::uintptr_t>(To)) / sizeof(std::int32_t);
    if (head % 4 != 0 || Count < head + 16) { // not 16-byte aligned storage, or too short to gain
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

void TListStore::TBatch::Store(std::vector<std::int32_t>& List, const std::int32_t* Entries, std::int32_t Count)
{
    const std::size_t count = static_cast<std::size_t>(Count);
    if (count <= List.capacity()) {
        // What the list has already is overwritten in place, streamed; only entries beyond its
        // present length are appended.
        const std::size_t kept = std::min(List.size(), count);
        List.resize(kept);
        List.insert(List.end(), Entries + kept, Entries + count);
        if (FStream)
            StreamEntries(List.data(), Entries, kept);
        else
            std::copy(Entries, Entries + kept, List.data());
        if (TooLarge(List.capacity(), count))
            FShrunk.push_back({&List, nullptr, Count, CapacityOf(List)});
        FListBytes += List.capacity() * sizeof(std::int32_t);
        return;
    }
    if (List.capacity() == 0) {
        // A new agent's list has nothing to trade: it gets its storage at once.
        List.reserve(static_cast<std::size_t>(Classes[ClassOf(count + count / 16)]));
        List.assign(Entries, Entries + Count);
        FListBytes += List.capacity() * sizeof(std::int32_t);
        return;
    }
    std::int32_t* aside = Aside(Count);
    std::copy(Entries, Entries + Count, aside);
    FGrown.push_back({&List, aside, Count, CapacityOf(List)});
}

std::int32_t TListStore::TBatch::CapacityOf(const std::vector<std::int32_t>& List)
{
    // Storage beyond the largest class is never a spare, and a list that large cannot shrink below it.
    return static_cast<std::int32_t>(std::min<std::size_t>(List.capacity(), INT32_MAX));
}

std::int32_t* TListStore::TBatch::Aside(std::int32_t Count)
{
    const std::size_t count = static_cast<std::size_t>(Count);
    // Chunks never move once made, so what was kept aside stays where it is until Settle.
    while (FChunk < FChunks.size() && FUsed + count > FChunks[FChunk].capacity()) {
        ++FChunk;
        FUsed = 0;
    }
    if (FChunk == FChunks.size()) {
        FChunks.emplace_back();
        FChunks.back().reserve(std::max(ChunkEntries, count));
        FUsed = 0;
    }
    std::int32_t* at = FChunks[FChunk].data() + FUsed;
    FUsed += count;
    return at;
}

void TListStore::TBatch::Finish()
{
#if RUZIVEDUZ_SIMD_X86
    _mm_sfence(); // the streamed entries reach memory before the scan is known to be done
#endif
}

void TListStore::Begin(int Threads)
{
    if (FBatches.size() < static_cast<std::size_t>(Threads))
        FBatches.resize(static_cast<std::size_t>(Threads));
    for (TBatch& b : FBatches) {
        b.FGrown.clear();
        b.FShrunk.clear();
        b.FChunk = 0;
        b.FUsed = 0;
        b.FListBytes = 0;
        b.FStream = FListBytes > StreamFromBytes;
    }
}

std::size_t TListStore::SpareClass(std::size_t Capacity)
{
    const std::size_t c = ClassOf(Capacity);
    return Capacity != 0 && c < Classes.size() && static_cast<std::size_t>(Classes[c]) == Capacity ? c : NoClass;
}

void TListStore::Hand(std::vector<std::int32_t>& List, std::uint32_t HeldBy)
{
    // Storage of other sizes comes from lists the pass did not store, and goes back to the heap,
    // once copied out of.
    const std::size_t capacity = List.capacity();
    const std::size_t c = SpareClass(capacity);
    if (c == NoClass) {
        if (HeldBy != NoTrade)
            FReleased.push_back(std::move(List));
        else
            std::vector<std::int32_t>().swap(List);
        return;
    }
    List.clear();
    FClasses[c].Spares.push_back(std::move(List));
    if (HeldBy != NoTrade)
        FClasses[c].Held.push_back(HeldBy);
    FSpareBytes += capacity * sizeof(std::int32_t);
}

bool TListStore::Take(std::size_t First, std::size_t Last, std::vector<std::int32_t>& Into)
{
    for (std::size_t c = First; c < std::min(Last, Classes.size()); ++c) {
        TClass& cls = FClasses[c];
        if (cls.Spares.empty())
            continue;
        if (!cls.Held.empty()) {
            // The trade about to be planned takes storage whose entries are still to be copied
            // out: it is made after that copy, on the same thread.
            FTrades[cls.Held.back()].Next = static_cast<std::uint32_t>(FTrades.size());
            cls.Held.pop_back();
            FTakesHeld = true;
        }
        Into = std::move(cls.Spares.back());
        cls.Spares.pop_back();
        cls.LowWater = std::min(cls.LowWater, cls.Spares.size());
        FSpareBytes -= Into.capacity() * sizeof(std::int32_t);
        return true;
    }
    return false;
}

void TListStore::Copy(TTrade& Trade)
{
    // The storage holds the entries: no allocation here.
    Trade.Storage.assign(Trade.Entries, Trade.Entries + Trade.Count);
    Trade.List->swap(Trade.Storage);
}

void TListStore::AddTrade(std::vector<std::int32_t>* List, std::vector<std::int32_t>&& Storage,
    const std::int32_t* Entries, std::int32_t Count)
{
    // Each trade whose storage no list of this pass handed in starts a run of trades, each taking
    // the storage the one before handed in: the runs are independent of one another.
    if (!FTakesHeld)
        FFirsts.push_back(static_cast<std::uint32_t>(FTrades.size()));
    FTakesHeld = false;
    FTrades.push_back({List, std::move(Storage), Entries, Count, NoTrade});
}

void TListStore::PlanTrades()
{
    if (FClasses.size() < Classes.size()) {
        // Room for the spares a class usually holds, so that keeping them seldom allocates.
        FClasses.resize(Classes.size());
        for (TClass& cls : FClasses)
            cls.Spares.reserve(16);
    }
    FTrades.clear();
    FFirsts.clear();
    FNextFirst.store(0, std::memory_order_relaxed);
    FPlannedBytes = 0;
    // The grown lists' old storage first: what one list outgrew may fit another. The lists left
    // the cache long ago: each is fetched some lists ahead.
    for (TBatch& b : FBatches) {
        FPlannedBytes += b.FListBytes;
        const std::size_t grown = b.FGrown.size();
        for (std::size_t k = 0; k < grown; ++k) {
            if (k + 8 < grown)
                __builtin_prefetch(b.FGrown[k + 8].List);
            Hand(*b.FGrown[k].List);
        }
    }
    // A list that shrank trades its storage for a spare of its size, when there is one, at once:
    // the storage it hands in may fit the next one. (Traded only after the copies, a trade's
    // storage would only be free for the next pass, by which time the spares held to a sixteenth
    // of the lists have given it back: at 5,000 agents the lists held twice their entries.) Its
    // entries are copied out of the storage it hands in later, on both threads, before the copy
    // of the list that takes that storage, if any. (Copied here, on one thread, they and the
    // planning took a tenth of the calling thread's time at 40,000 agents in a crowd that spreads
    // out, while the other thread waited.)
    std::vector<std::int32_t> fresh;
    for (TBatch& b : FBatches) {
        const std::size_t shrunk = b.FShrunk.size();
        for (std::size_t k = 0; k < shrunk; ++k) {
            if (k + 8 < shrunk)
                __builtin_prefetch(b.FShrunk[k + 8].List);
            const TBatch::TLater& s = b.FShrunk[k];
            // Any spare below the storage it has: while a crowd spreads out most lists shrink, and
            // a spare of nearly a list's size seldom comes free.
            if (!Take(ClassOf(static_cast<std::size_t>(s.Count)), ClassOf(s.Capacity), fresh))
                continue;
            FPlannedBytes -= (s.Capacity - fresh.capacity()) * sizeof(std::int32_t);
            const std::uint32_t t = static_cast<std::uint32_t>(FTrades.size());
            AddTrade(s.List, std::move(fresh), s.List->data(), s.Count);
            // Spares handed in by lists that shrank lie behind all others of their class, since
            // the grown lists handed theirs in first.
            Hand(*s.List, t);
        }
    }
    // A grown list takes the smallest spare that holds it with a sixteenth to spare (or, failing
    // that, without); only when there is none within reach is storage allocated.
    for (TBatch& b : FBatches) {
        for (const TBatch::TLater& g : b.FGrown) {
            const std::size_t count = static_cast<std::size_t>(g.Count);
            const std::size_t c = ClassOf(count + count / 16), tight = ClassOf(count);
            fresh = std::vector<std::int32_t>();
            if (!Take(c, c + GrowReach, fresh) && !Take(tight, c, fresh))
                fresh.reserve(static_cast<std::size_t>(Classes[c]));
            FPlannedBytes += fresh.capacity() * sizeof(std::int32_t);
            AddTrade(g.List, std::move(fresh), g.Entries, g.Count);
        }
    }
}

void TListStore::CopyTrades()
{
    // The runs are taken a few at a time by whichever thread is free: those of lists that shrank
    // come first and are the longest.
    constexpr std::size_t Runs = 8;
    const std::size_t n = FFirsts.size();
    for (;;) {
        const std::size_t first = FNextFirst.fetch_add(Runs, std::memory_order_relaxed);
        if (first >= n)
            break;
        for (std::size_t r = first; r < std::min(first + Runs, n); ++r)
            for (std::uint32_t t = FFirsts[r]; t != NoTrade; t = FTrades[t].Next)
                Copy(FTrades[t]);
    }
}

void TListStore::Settle()
{
    // The lists' old storage was handed in before their trades were planned: the trades hold
    // nothing now, and the spares handed in by lists that shrank are like the others.
    FTrades.clear();
    FReleased.clear();
    for (TClass& cls : FClasses)
        cls.Held.clear();
    for (TBatch& b : FBatches)
        b.FChunksNeeded = std::max(b.FChunksNeeded, b.FChunk + 2);
    // Spares beyond a sixteenth of the lists go back to the heap: first those no list needed
    // for a while, then from the classes that hold the most. Every 64 passes the spares that were
    // not needed in that time go back down to half that.
    FListBytes = FPlannedBytes;
    const std::size_t budget = FListBytes / 16 + 4096;
    if (FSpareBytes > budget)
        FreeSpares(budget);
    if (++FPasses % 64 == 0) {
        // The chunks the busiest of these passes used, and one more, stay. (Trimmed to each pass's
        // own need, the chunks came and went with the grown lists: at 50,000 agents a chunk of
        // 256 KB was allocated every few ticks.)
        for (TBatch& b : FBatches) {
            if (b.FChunks.size() > b.FChunksNeeded)
                b.FChunks.resize(b.FChunksNeeded);
            b.FChunksNeeded = 0;
        }
        FreeSpares(budget / 2, true);
        for (TClass& cls : FClasses)
            cls.LowWater = cls.Spares.size();
    }
}

void TListStore::FreeSpares(std::size_t Target, bool OnlyUnused)
{
    auto free = [this](TClass& cls) {
        FSpareBytes -= cls.Spares.back().capacity() * sizeof(std::int32_t);
        cls.Spares.pop_back();
        cls.LowWater = std::min(cls.LowWater, cls.Spares.size());
    };
    for (std::size_t c = FClasses.size(); c-- > 0 && FSpareBytes > Target;) {
        TClass& cls = FClasses[c];
        for (std::size_t unused = std::min(cls.LowWater, cls.Spares.size()); unused > 0 && FSpareBytes > Target;
             --unused)
            free(cls);
    }
    while (!OnlyUnused && FSpareBytes > Target) {
        TClass* most = &FClasses[0];
        for (TClass& cls : FClasses)
            if (cls.Spares.size() > most->Spares.size())
                most = &cls;
        free(*most);
    }
}

std::size_t TListStore::WorkingBytes() const
{
    std::size_t bytes = FClasses.capacity() * sizeof(TClass) + FTrades.capacity() * sizeof(TTrade)
        + FFirsts.capacity() * sizeof(std::uint32_t);
    for (const TBatch& b : FBatches) {
        bytes += (b.FGrown.capacity() + b.FShrunk.capacity()) * sizeof(TBatch::TLater);
        for (const std::vector<std::int32_t>& chunk : b.FChunks)
            bytes += chunk.capacity() * sizeof(std::int32_t);
    }
    for (const TClass& cls : FClasses)
        bytes
            += cls.Spares.capacity() * sizeof(std::vector<std::int32_t>) + cls.Held.capacity() * sizeof(std::uint32_t);
    return bytes;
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
