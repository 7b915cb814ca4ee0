// The indexed neighbour pass: agents bucketed into square cells of the radius, each cell's 3 by 3 block listed in
// increasing agent index, scanned on up to two threads.
#include "neighborgrid.h"

#include "neighborscan_simd128.h"

#include "vcl/rtl.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <mutex>
#include <thread>

namespace {

std::int64_t RoundedRoot(std::int64_t s)
{
    // The squared distances met here stay far below 2^53, where the double holds them exactly,
    // so this is the rounded distance of any pair with that squared distance.
    return vcl::RoundHalfEven(std::sqrt(static_cast<double>(s)));
}

int DefaultThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores >= 2 ? 2 : 1;
}

// Helpers that sleep between passes, so a tick pays a wake-up, not a thread start.
class TWorkerPool {
public:
    TWorkerPool() = default;
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    ~TWorkerPool()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        for (std::thread& t : FThreads)
            t.join();
    }

    // Runs job on the calling thread and on threads - 1 helpers; returns when all have finished.
    void Run(int threads, const std::function<void()>& job)
    {
        const int helpers = threads - 1;
        while (static_cast<int>(FThreads.size()) < helpers) {
            const int id = static_cast<int>(FThreads.size());
            FThreads.emplace_back([this, id] { Work(id); });
        }
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FJob = &job;
            FHelpers = helpers;
            FBusy = helpers;
            FError = nullptr;
            ++FGeneration;
        }
        FWake.notify_all();
        std::exception_ptr own;
        try {
            job();
        } catch (...) {
            own = std::current_exception();
        }
        std::unique_lock<std::mutex> lock(FMutex);
        FDone.wait(lock, [this] { return FBusy == 0; });
        FJob = nullptr;
        if (own)
            std::rethrow_exception(own);
        if (FError)
            std::rethrow_exception(FError);
    }

private:
    void Work(int id)
    {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(FMutex);
        for (;;) {
            FWake.wait(lock, [&] { return FStop || FGeneration != seen; });
            if (FStop)
                return;
            seen = FGeneration;
            if (id >= FHelpers)
                continue;
            const std::function<void()>* job = FJob;
            lock.unlock();
            std::exception_ptr error;
            try {
                (*job)();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (error && !FError)
                FError = error;
            if (--FBusy == 0)
                FDone.notify_one();
        }
    }

    std::mutex FMutex;
    std::condition_variable FWake, FDone;
    std::vector<std::thread> FThreads;
    const std::function<void()>* FJob = nullptr;
    std::uint64_t FGeneration = 0;
    int FHelpers = 0;
    int FBusy = 0;
    bool FStop = false;
    std::exception_ptr FError;
};

TWorkerPool& Pool()
{
    static TWorkerPool pool;
    return pool;
}

// Radii up to this are indexed; the scroll bar stops at 200.
constexpr std::int32_t MaxIndexedRadius = 4096;
// MinDist's start value: a candidate becomes the nearest only below it.
constexpr std::int64_t MinDistStart = 1000;
// Agents handed out at a time to the threads of the scan; small enough to even out the load,
// since agents early in the list have the most later candidates.
constexpr std::int32_t ChunkAgents = 64;

// Everything the pass keeps from tick to tick, so that a warmed-up pass allocates nothing.
struct TPassState {
    std::vector<std::int64_t> Below; // Below[d] = NeighborThreshold(d)

    // The agents as the pass found them, by list index.
    std::vector<std::int32_t> X, Y;
    std::vector<double> VX, VY;
    std::vector<std::int32_t> CellOf, SelfEnd;
    std::vector<std::uint8_t> Crowded;

    // Per cell: where its block starts in the block tables (one more entry than cells).
    std::vector<std::int32_t> CellCount, BlockStart, BlockFill;
    // The agents cell by cell, each cell's in increasing index.
    std::vector<std::int32_t> OrderStart, Order;
    // Every cell's block: the agents of the 3 by 3 cells around it, in increasing index.
    std::vector<std::int32_t> BlockIndex, BlockX, BlockY;
    // The same coordinates as 16-bit pairs (X low, Y high), for the AVX2 scan instead of BlockX
    // and BlockY: within a block of narrow cells the differences fit in 16 bits, so the low 16
    // bits of each coordinate are enough.
    std::vector<std::uint32_t> BlockXY;

    // The blocks hold BlockXY, for the AVX2 scan, rather than BlockX and BlockY.
    bool Packed = false;

    // One scratch list per thread: [nearest, neighbours...].
    std::vector<std::vector<std::int32_t>> Scratch;

    std::atomic<std::int32_t> NextChunk{0};
};

TPassState& State()
{
    static TPassState state;
    return state;
}

void EnsureThresholds(TPassState& st, std::int64_t upTo)
{
    for (std::int64_t d = static_cast<std::int64_t>(st.Below.size()); d <= upTo; ++d)
        st.Below.push_back(NeighborThreshold(d));
}

// Keeps a list's storage within about an eighth of its length: grown with that much room, and
// given back once it holds a quarter more than needed. Neighbour counts drift slowly, so a list
// is reallocated only now and then, not every tick.
void StoreList(std::vector<std::int32_t>& list, const std::int32_t* entries, std::size_t count)
{
    const std::size_t roomy = count + count / 8;
    if (count > list.capacity() || list.capacity() > count + count / 4 + 4) {
        std::vector<std::int32_t> fresh;
        fresh.reserve(roomy);
        fresh.assign(entries, entries + count);
        list.swap(fresh);
    } else {
        list.assign(entries, entries + count);
    }
}

// The nearest neighbour so far. A candidate replaces it when its rounded distance is below the
// nearest's, that is when its squared distance is at most Nearer; only neighbours qualify, so
// Nearer starts at the lower of that bar for MinDist's start value and the neighbour bar.
struct TNearest {
    std::int64_t Nearer;
    std::int64_t MinDist; // -1: none yet
    std::int32_t Index; // -1: none yet, entry 0 keeps what the agent's list holds
};

inline void Consider(const TPassState& st, std::int64_t s, std::int32_t index, TNearest& best)
{
    if (s <= best.Nearer) [[unlikely]] {
        best.Index = index;
        best.MinDist = RoundedRoot(s);
        best.Nearer = st.Below[static_cast<std::size_t>(best.MinDist)];
    }
}

// The later agents of the block [begin, end) within the radius, in increasing index, into out.
std::int32_t ScanScalar(const TPassState& st, std::int32_t begin, std::int32_t end, std::int64_t xi, std::int64_t yi,
    std::int64_t neighbor, TNearest& best, std::int32_t* out)
{
    const std::int32_t* bi = st.BlockIndex.data();
    const std::int32_t* bx = st.BlockX.data();
    const std::int32_t* by = st.BlockY.data();
    std::int32_t k = 0;
    for (std::int32_t p = begin; p < end; ++p) {
        const std::int64_t dx = bx[p] - xi;
        const std::int64_t dy = by[p] - yi;
        const std::int64_t s = dx * dx + dy * dy;
        // Written always, kept only for a neighbour: about a third of the candidates are, at
        // random, which a branch would mispredict.
        out[k] = bi[p];
        k += s <= neighbor ? 1 : 0;
        Consider(st, s, bi[p], best);
    }
    return k;
}

inline std::uint32_t PackXY(std::int32_t x, std::int32_t y)
{
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(x))
        | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16);
}

#if defined(__x86_64__)
// For each 8-bit mask, the lanes whose bit is set, in order: packs the neighbours of a vector
// of candidates to the front.
struct TPackTable {
    alignas(32) std::int32_t Lanes[256][8];
    TPackTable()
    {
        for (int m = 0; m < 256; ++m) {
            int k = 0;
            for (int lane = 0; lane < 8; ++lane)
                if (m & (1 << lane))
                    Lanes[m][k++] = lane;
            while (k < 8)
                Lanes[m][k++] = 0;
        }
    }
};
const TPackTable PackTable;

const bool HasAvx2 = [] {
    __builtin_cpu_init(); // may run before the runtime's own constructors
    return __builtin_cpu_supports("avx2") != 0;
}();
const bool HasVectorScan = HasAvx2;

// ScanScalar eight candidates at a time, for packed blocks on processors that have AVX2: one
// multiply-add of the 16-bit differences gives eight squared distances.
__attribute__((target("avx2"))) std::int32_t ScanAvx2(const TPassState& st, std::int32_t begin, std::int32_t end,
    std::int32_t xi, std::int32_t yi, std::int64_t neighbor, TNearest& best, std::int32_t* out)
{
    const std::int32_t* bi = st.BlockIndex.data();
    const std::uint32_t* bxy = st.BlockXY.data();
    const __m256i own = _mm256_set1_epi32(static_cast<std::int32_t>(PackXY(xi, yi)));
    const __m256i limit = _mm256_set1_epi32(static_cast<std::int32_t>(neighbor));
    std::int32_t k = 0;
    std::int32_t p = begin;
    for (; p + 8 <= end; p += 8) {
        const __m256i d = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bxy + p)), own);
        const __m256i s = _mm256_madd_epi16(d, d);
        const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bi + p));
        const int far = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(s, limit)));
        const int near = ~far & 0xFF;
        const __m256i lanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(PackTable.Lanes[near]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_permutevar8x32_epi32(idx, lanes));
        k += __builtin_popcount(static_cast<unsigned>(near));
        const __m256i nearer = _mm256_set1_epi32(static_cast<std::int32_t>(best.Nearer));
        if (!_mm256_testc_si256(_mm256_cmpgt_epi32(s, nearer), _mm256_set1_epi32(-1))) [[unlikely]] {
            alignas(32) std::int32_t sv[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(sv), s);
            for (int lane = 0; lane < 8; ++lane)
                Consider(st, sv[lane], bi[p + lane], best);
        }
    }
    for (; p < end; ++p) {
        const std::int32_t dx
            = static_cast<std::int16_t>(static_cast<std::uint16_t>(bxy[p] - static_cast<std::uint32_t>(xi)));
        const std::int32_t dy
            = static_cast<std::int16_t>(static_cast<std::uint16_t>((bxy[p] >> 16) - static_cast<std::uint32_t>(yi)));
        const std::int64_t s = dx * dx + dy * dy;
        out[k] = bi[p];
        k += s <= neighbor ? 1 : 0;
        Consider(st, s, bi[p], best);
    }
    return k;
}

#elif RUZIVEDUZ_SIMD_WASM
const bool HasVectorScan = true;

// ScanScalar four candidates at a time with WebAssembly SIMD, the rest one by one (named for the x86-64
// scan it stands in for).
std::int32_t ScanAvx2(const TPassState& st, std::int32_t begin, std::int32_t end, std::int32_t xi, std::int32_t yi,
    std::int64_t neighbor, TNearest& best, std::int32_t* out)
{
    const std::int32_t* bi = st.BlockIndex.data();
    const std::uint32_t* bxy = st.BlockXY.data();
    std::int32_t p = begin;
    std::int32_t k = simd128::ScanPacked4(bi, bxy, p, end, PackXY(xi, yi), neighbor, best.Nearer, out,
        [&](std::int64_t s, std::int32_t index) { Consider(st, s, index, best); });
    for (; p < end; ++p) {
        const std::int32_t dx
            = static_cast<std::int16_t>(static_cast<std::uint16_t>(bxy[p] - static_cast<std::uint32_t>(xi)));
        const std::int32_t dy
            = static_cast<std::int16_t>(static_cast<std::uint16_t>((bxy[p] >> 16) - static_cast<std::uint32_t>(yi)));
        const std::int64_t s = dx * dx + dy * dy;
        out[k] = bi[p];
        k += s <= neighbor ? 1 : 0;
        Consider(st, s, bi[p], best);
    }
    return k;
}
#else
// No vector scan on this platform: the blocks keep plain coordinates and ScanScalar runs.
const bool HasVectorScan = false;
std::int32_t ScanAvx2(const TPassState&, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int64_t,
    TNearest&, std::int32_t*)
{
    return 0;
}
#endif

// The neighbours' mean velocities, four agents at a time. Each sum is a chain of additions in
// list order, each waiting for the one before; four chains side by side keep the adder busy
// while every sum still adds its own terms in its own order.
class TMeanBatch {
public:
    void Add(const TPassState& st, const std::int32_t* list, std::int32_t count, std::array<double, 2>& target)
    {
        FList[FSize] = list;
        FCount[FSize] = count;
        FTarget[FSize] = &target;
        if (++FSize == 4)
            Flush(st);
    }

    void Flush(const TPassState& st)
    {
        const double* vx = st.VX.data();
        const double* vy = st.VY.data();
        double sx[4] = {0, 0, 0, 0}, sy[4] = {0, 0, 0, 0};
        std::int32_t common = 0;
        if (FSize == 4) {
            common = std::min(std::min(FCount[0], FCount[1]), std::min(FCount[2], FCount[3]));
            for (std::int32_t q = 0; q < common; ++q) {
                for (int a = 0; a < 4; ++a) {
                    sx[a] += vx[FList[a][q]];
                    sy[a] += vy[FList[a][q]];
                }
            }
        }
        for (int a = 0; a < FSize; ++a) {
            for (std::int32_t q = common; q < FCount[a]; ++q) {
                sx[a] += vx[FList[a][q]];
                sy[a] += vy[FList[a][q]];
            }
            (*FTarget[a])[0] = sx[a] / static_cast<double>(FCount[a]);
            (*FTarget[a])[1] = sy[a] / static_cast<double>(FCount[a]);
        }
        FSize = 0;
    }

private:
    const std::int32_t* FList[4] = {};
    std::int32_t FCount[4] = {};
    std::array<double, 2>* FTarget[4] = {};
    int FSize = 0;
};

// The agents live wherever they were allocated, and their lists too: fetching them ahead hides
// what would otherwise be two cache misses per agent.
inline void Prefetch(TAgent* const* agents, const std::int32_t* order, std::int32_t pos, std::int32_t n)
{
    if (pos + 16 < n)
        __builtin_prefetch(agents[order[pos + 16]], 1);
    if (pos + 8 < n) {
        // The whole of the list the last pass left, which this one overwrites.
        const std::vector<std::int32_t>& list = agents[order[pos + 8]]->Neighbors;
        const char* p = reinterpret_cast<const char*>(list.data());
        const char* end = reinterpret_cast<const char*>(list.data() + list.size());
        for (; p < end; p += 64)
            __builtin_prefetch(p, 1);
    }
}

// The check of one agent: the same results NeigborCheck leaves, except the crowding jitter,
// which is only flagged here and drawn afterwards in list order.
void CheckAgent(TPassState& st, TAgent& agent, std::int32_t i, std::int32_t n, std::int64_t radius,
    std::vector<std::int32_t>& scratch, std::array<double, 2>& target, TMeanBatch& means)
{
    const std::int32_t begin = st.SelfEnd[static_cast<std::size_t>(i)];
    const std::int32_t end = st.BlockStart[static_cast<std::size_t>(st.CellOf[static_cast<std::size_t>(i)]) + 1];
    // Entry 0, the candidates, and room for a whole vector written past the last one kept.
    if (scratch.size() < static_cast<std::size_t>(end - begin) + 9)
        scratch.resize(static_cast<std::size_t>(end - begin) + 9);

    const std::int64_t xi = st.X[static_cast<std::size_t>(i)], yi = st.Y[static_cast<std::size_t>(i)];
    const std::int64_t neighbor = st.Below[static_cast<std::size_t>(radius)];
    std::int32_t* out = scratch.data() + 1;
    TNearest best{std::min(st.Below[static_cast<std::size_t>(MinDistStart)], neighbor), -1, -1};
    const std::int32_t k = st.Packed
        ? ScanAvx2(st, begin, end, static_cast<std::int32_t>(xi), static_cast<std::int32_t>(yi), neighbor, best, out)
        : ScanScalar(st, begin, end, xi, yi, neighbor, best, out);
    const std::int64_t minDist = best.MinDist;
    const std::int32_t nearest = best.Index;

    target[0] = st.VX[static_cast<std::size_t>(i)];
    target[1] = st.VY[static_cast<std::size_t>(i)];
    if (i < n - 1) {
        const std::size_t last = static_cast<std::size_t>(n - 1);
        agent.SetDist(vcl::RoundedDistance(st.X[last] - xi, st.Y[last] - yi));
    }
    const double minDistValue = minDist >= 0 ? static_cast<double>(minDist) : static_cast<double>(MinDistStart);
    agent.SetMinDist(minDistValue);
    st.Crowded[static_cast<std::size_t>(i)] = 0;
    if (k == 0) {
        // Only the leftover entry 0 stays.
        const std::int32_t leftover = agent.Neighbors.empty() ? 0 : agent.Neighbors[0];
        StoreList(agent.Neighbors, &leftover, 1);
        return;
    }
    scratch[0] = nearest >= 0 ? nearest : agent.Neighbors.empty() ? 0 : agent.Neighbors[0];
    StoreList(agent.Neighbors, scratch.data(), static_cast<std::size_t>(k) + 1);
    if (minDistValue > 5)
        means.Add(st, agent.Neighbors.data() + 1, k, target);
    else
        st.Crowded[static_cast<std::size_t>(i)] = 1;
}

} // namespace

int NeighborThreads = DefaultThreads();
int NeighborParallelFrom = 1500;
bool NeighborUseSimd = true;

std::int64_t NeighborThreshold(std::int64_t Radius)
{
    if (Radius <= 0)
        return -1;
    // (R - 1/2)^2 = R^2 - R + 1/4 is never a whole number, so the rounded root changes from R - 1
    // to R between R^2 - R and R^2 - R + 1; the loops settle any doubt the double leaves.
    std::int64_t t = Radius * Radius - Radius;
    while (t >= 0 && RoundedRoot(t) >= Radius)
        --t;
    while (RoundedRoot(t + 1) < Radius)
        ++t;
    return t;
}

bool IndexedNeighborPass(const vcl::TObjectList<TAgent>& Agents, std::int32_t Radius,
    vcl::TDynArray<std::array<std::int32_t, 2>>& Positions, vcl::TDynArray<std::array<double, 2>>& SteerTargets)
{
    if (Radius > MaxIndexedRadius)
        return false;
    TPassState& st = State();
    const std::int32_t n = Agents.Count();
    SteerTargets.SetLength(n);
    Positions.SetLength(n);
    if (n == 0)
        return true;
    TAgent* const* agents = Agents.Data();
    const std::int64_t radius = std::max<std::int32_t>(Radius, 0);
    EnsureThresholds(st, std::max<std::int64_t>(radius, MinDistStart));

    const std::size_t un = static_cast<std::size_t>(n);
    st.X.resize(un);
    st.Y.resize(un);
    st.VX.resize(un);
    st.VY.resize(un);
    st.CellOf.resize(un);
    st.SelfEnd.resize(un);
    st.Crowded.resize(un);
    std::int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (std::size_t i = 0; i < un; ++i) {
        if (i + 16 < un)
            __builtin_prefetch(agents[i + 16]);
        const TAgent* a = agents[i];
        st.X[i] = a->X;
        st.Y[i] = a->Y;
        st.VX[i] = a->VX;
        st.VY[i] = a->VY;
        Positions[i] = {a->X, a->Y};
        minX = std::min<std::int64_t>(minX, a->X);
        maxX = std::max<std::int64_t>(maxX, a->X);
        minY = std::min<std::int64_t>(minY, a->Y);
        maxY = std::max<std::int64_t>(maxY, a->Y);
    }

    // Cells at least as wide as the radius keep every neighbour within the 3 by 3 block. Agents
    // far off the drawing area would spread the grid thin, so it is capped and the cells widened.
    const std::int64_t cellCap = std::max<std::int64_t>(4096, 4 * static_cast<std::int64_t>(n));
    std::int64_t side = std::max<std::int64_t>(radius, 1);
    std::int64_t cols = 0, rows = 0;
    for (;;) {
        cols = (maxX - minX) / side + 1;
        rows = (maxY - minY) / side + 1;
        if (cols <= cellCap && rows <= cellCap && cols * rows <= cellCap)
            break;
        side *= 2;
    }
    // Within a block |dx| and |dy| stay below 2 side, which fits in 16 bits for these cells.
    st.Packed = side <= 16000 && HasVectorScan && NeighborUseSimd;
    const std::size_t cells = static_cast<std::size_t>(cols * rows);
    st.CellCount.assign(cells, 0);
    for (std::size_t i = 0; i < un; ++i) {
        const std::int64_t cx = (st.X[i] - minX) / side;
        const std::int64_t cy = (st.Y[i] - minY) / side;
        const std::int32_t c = static_cast<std::int32_t>(cy * cols + cx);
        st.CellOf[i] = c;
        ++st.CellCount[static_cast<std::size_t>(c)];
    }
    st.BlockStart.resize(cells + 1);
    st.BlockStart[0] = 0;
    for (std::int64_t cy = 0; cy < rows; ++cy) {
        for (std::int64_t cx = 0; cx < cols; ++cx) {
            std::int32_t sum = 0;
            for (std::int64_t y = std::max<std::int64_t>(cy - 1, 0); y <= std::min(cy + 1, rows - 1); ++y)
                for (std::int64_t x = std::max<std::int64_t>(cx - 1, 0); x <= std::min(cx + 1, cols - 1); ++x)
                    sum += st.CellCount[static_cast<std::size_t>(y * cols + x)];
            const std::size_t c = static_cast<std::size_t>(cy * cols + cx);
            st.BlockStart[c + 1] = st.BlockStart[c] + sum;
        }
    }
    st.OrderStart.resize(cells);
    for (std::size_t c = 0, sum = 0; c < cells; ++c) {
        st.OrderStart[c] = static_cast<std::int32_t>(sum);
        sum += static_cast<std::size_t>(st.CellCount[c]);
    }
    st.Order.resize(un);
    const std::size_t entries = static_cast<std::size_t>(st.BlockStart[cells]);
    st.BlockIndex.resize(entries);
    st.BlockX.resize(st.Packed ? 0 : entries);
    st.BlockY.resize(st.Packed ? 0 : entries);
    st.BlockXY.resize(st.Packed ? entries : 0);
    st.BlockFill.assign(st.BlockStart.begin(), st.BlockStart.end() - 1);
    // Going through the agents in list order lists every block in increasing index.
    for (std::size_t i = 0; i < un; ++i) {
        const std::int64_t own = st.CellOf[i];
        const std::int64_t cx = own % cols, cy = own / cols;
        for (std::int64_t y = std::max<std::int64_t>(cy - 1, 0); y <= std::min(cy + 1, rows - 1); ++y) {
            for (std::int64_t x = std::max<std::int64_t>(cx - 1, 0); x <= std::min(cx + 1, cols - 1); ++x) {
                const std::size_t c = static_cast<std::size_t>(y * cols + x);
                const std::int32_t pos = st.BlockFill[c]++;
                st.BlockIndex[static_cast<std::size_t>(pos)] = static_cast<std::int32_t>(i);
                if (st.Packed) {
                    st.BlockXY[static_cast<std::size_t>(pos)] = PackXY(st.X[i], st.Y[i]);
                } else {
                    st.BlockX[static_cast<std::size_t>(pos)] = st.X[i];
                    st.BlockY[static_cast<std::size_t>(pos)] = st.Y[i];
                }
                if (static_cast<std::int64_t>(c) == own) {
                    st.SelfEnd[i] = pos + 1; // the later agents of the block follow this one
                    st.Order[static_cast<std::size_t>(st.OrderStart[c]++)] = static_cast<std::int32_t>(i);
                }
            }
        }
    }

    const int threads = n >= NeighborParallelFrom ? std::max(NeighborThreads, 1) : 1;
    if (st.Scratch.size() < static_cast<std::size_t>(threads))
        st.Scratch.resize(static_cast<std::size_t>(threads));
    std::array<double, 2>* targets = SteerTargets.data();
    st.NextChunk.store(0, std::memory_order_relaxed);
    struct TScan {
        TPassState* St;
        TAgent* const* Agents;
        std::array<double, 2>* Targets;
        std::int32_t N;
        std::int64_t Radius;
        std::atomic<int> Slot{0};
    } scan{&st, agents, targets, n, radius};
    // The agents are checked cell by cell, so that those sharing a block follow one another while
    // it is in the cache. One pointer captured: the job fits in std::function without an allocation.
    const std::function<void()> job = [s = &scan] {
        TPassState& st = *s->St;
        std::vector<std::int32_t>& scratch = st.Scratch[static_cast<std::size_t>(s->Slot.fetch_add(1))];
        const std::int32_t* order = st.Order.data();
        TMeanBatch means;
        for (;;) {
            const std::int32_t first = st.NextChunk.fetch_add(ChunkAgents, std::memory_order_relaxed);
            if (first >= s->N)
                break;
            const std::int32_t last = std::min(first + ChunkAgents, s->N);
            for (std::int32_t pos = first; pos < last; ++pos) {
                Prefetch(s->Agents, order, pos, s->N);
                const std::int32_t i = order[pos];
                CheckAgent(st, *s->Agents[i], i, s->N, s->Radius, scratch, s->Targets[i], means);
            }
        }
        means.Flush(st);
    };
    if (threads == 1)
        job();
    else
        Pool().Run(threads, job);

    // Each check changes only its own agent and reads only later agents' velocities, taken from
    // before the pass; so the crowding jitters can follow the scan, drawn in list order.
    for (std::size_t i = 0; i < un; ++i)
        if (st.Crowded[i])
            agents[i]->Jitter(0.5);
    return true;
}

std::size_t NeighborPassWorkingBytes()
{
    const TPassState& st = State();
    std::size_t bytes = 0;
    auto add = [&bytes](const auto& v) { bytes += v.capacity() * sizeof(v[0]); };
    add(st.Below);
    add(st.X);
    add(st.Y);
    add(st.VX);
    add(st.VY);
    add(st.CellOf);
    add(st.SelfEnd);
    add(st.Crowded);
    add(st.CellCount);
    add(st.BlockStart);
    add(st.BlockFill);
    add(st.OrderStart);
    add(st.Order);
    add(st.BlockIndex);
    add(st.BlockX);
    add(st.BlockY);
    add(st.BlockXY);
    for (const auto& s : st.Scratch)
        add(s);
    return bytes;
}
