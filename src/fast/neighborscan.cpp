// The candidate scans: over 32-bit coordinates, over 16-bit pairs, and over 16-bit pairs several at a time: eight
// with AVX2 or sixteen with AVX-512 on x86-64, four with WebAssembly SIMD in the web page's build.
#include "fast/neighborscan.h"

#include "fast/neighborscan_simd128.h"

#include "vcl/rtl.h"

#include <algorithm>
#include <climits>
#include <cmath>

#if RUZIVEDUZ_SIMD_X86
#include <immintrin.h>
#endif

std::int32_t ScanWide(const std::int32_t* Index, const std::int32_t* X, const std::int32_t* Y, std::int32_t Begin,
    std::int32_t End, const TScanQuery& Query, TNearest& Best, std::int32_t* Out)
{
    std::int32_t kept = 0;
    for (std::int32_t p = Begin; p < End; ++p) {
        const std::int64_t dx = static_cast<std::int64_t>(X[p]) - Query.X;
        const std::int64_t dy = static_cast<std::int64_t>(Y[p]) - Query.Y;
        kept = ScanStep(dx * dx + dy * dy, Index[p], Query, Best, Out, kept);
    }
    return kept;
}

#if RUZIVEDUZ_SIMD_X86

namespace {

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

// The squared distances of eight candidates from the agent at Own: one multiply-add of the
// 16-bit differences, which wrap to the true ones.
__attribute__((target("avx2"))) inline __m256i SquaresAvx2(const std::uint32_t* XY, __m256i Own)
{
    const __m256i d = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(XY)), Own);
    return _mm256_madd_epi16(d, d);
}

// Read once: may run before the runtime's own constructors, hence the explicit initialisation.
const int AvailableLanes = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        return 16;
    return __builtin_cpu_supports("avx2") ? 8 : 1;
}();

// One multiply-add of the 16-bit differences gives eight squared distances; the neighbours'
// indices are packed to the front with one permutation and stored whole, the next store
// overwriting what lies past them. The loop keeps only each lane's least square, so it has no
// branch but its own; after it, the least of all gives the nearest's rounded distance, and a
// second walk from the start finds the first candidate at it, the one the scalar step would keep
// (candidates come in increasing index). The last few candidates take the scalar path.
__attribute__((target("avx2"))) std::int32_t ScanPackedAvx2(const std::int32_t* Index, const std::uint32_t* XY,
    std::int32_t Begin, std::int32_t End, const TScanQuery& Query, TNearest& Best, std::int32_t* Out)
{
    const __m256i own = _mm256_set1_epi32(static_cast<std::int32_t>(PackXY(Query.X, Query.Y)));
    const __m256i limit = _mm256_set1_epi32(static_cast<std::int32_t>(Query.Neighbor));
    __m256i low = _mm256_set1_epi32(INT32_MAX);
    std::int32_t kept = 0;
    std::int32_t p = Begin;
    for (; p + 8 <= End; p += 8) {
        const __m256i s = SquaresAvx2(XY + p, own);
        const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Index + p));
        const int far = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(s, limit)));
        const int near = ~far & 0xFF;
        const __m256i lanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(PackTable.Lanes[near]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + kept), _mm256_permutevar8x32_epi32(idx, lanes));
        kept += __builtin_popcount(static_cast<unsigned>(near));
        low = _mm256_min_epi32(low, s);
    }
    low = _mm256_min_epi32(low, _mm256_permute2x128_si256(low, low, 1));
    low = _mm256_min_epi32(low, _mm256_shuffle_epi32(low, 0x4E));
    low = _mm256_min_epi32(low, _mm256_shuffle_epi32(low, 0xB1));
    const std::int32_t nearest = _mm256_cvtsi256_si32(low);
    if (nearest <= Best.Nearer) {
        // The squares and the bars stay far below 2^31: s <= bar as bar + 1 > s.
        const std::int64_t minDist = RoundedRoot(nearest);
        const __m256i bar = _mm256_set1_epi32(static_cast<std::int32_t>(Query.Below[minDist + 1] + 1));
        for (std::int32_t q = Begin;; q += 8) {
            const __m256i at = _mm256_cmpgt_epi32(bar, SquaresAvx2(XY + q, own));
            const int lanes = _mm256_movemask_ps(_mm256_castsi256_ps(at));
            if (lanes != 0) {
                Best = {Query.Below[minDist], minDist, Index[q + __builtin_ctz(static_cast<unsigned>(lanes))]};
                break;
            }
        }
    }
    return kept + ScanPacked(Index, XY, p, End, Query, Best, Out + kept);
}

// The lanes of the sixteen candidates from P on that come before End.
inline __mmask16 LiveLanes(std::int32_t P, std::int32_t End)
{
    return End - P >= 16 ? __mmask16(0xFFFF) : static_cast<__mmask16>((1u << (End - P)) - 1);
}

// As SquaresAvx2, sixteen candidates, those outside Live left out.
__attribute__((target("avx512f,avx512bw"))) inline __m512i SquaresAvx512(const std::uint32_t* XY, __mmask16 Live,
    __m512i Own)
{
    const __m512i d = _mm512_sub_epi16(_mm512_maskz_loadu_epi32(Live, XY), Own);
    return _mm512_madd_epi16(d, d);
}

// As the AVX2 scan, sixteen candidates at a time: the neighbours' indices are packed to the front
// by one compress, and the last, partial vector is loaded under a mask instead of a scalar tail.
__attribute__((target("avx512f,avx512bw,popcnt"))) std::int32_t ScanPackedAvx512(const std::int32_t* Index,
    const std::uint32_t* XY, std::int32_t Begin, std::int32_t End, const TScanQuery& Query, TNearest& Best,
    std::int32_t* Out)
{
    const __m512i own = _mm512_set1_epi32(static_cast<std::int32_t>(PackXY(Query.X, Query.Y)));
    const __m512i limit = _mm512_set1_epi32(static_cast<std::int32_t>(Query.Neighbor));
    __m512i low = _mm512_set1_epi32(INT32_MAX);
    std::int32_t kept = 0;
    for (std::int32_t p = Begin; p < End; p += 16) {
        const __mmask16 live = LiveLanes(p, End);
        const __m512i s = SquaresAvx512(XY + p, live, own);
        const __mmask16 near = _mm512_mask_cmple_epi32_mask(live, s, limit);
        const __m512i idx = _mm512_maskz_loadu_epi32(live, Index + p);
        _mm512_storeu_si512(Out + kept, _mm512_maskz_compress_epi32(near, idx));
        kept += __builtin_popcount(static_cast<unsigned>(near));
        low = _mm512_mask_min_epi32(low, live, low, s);
    }
    // The masked forms: GCC 12's unmasked ones warn of an uninitialised operand.
    const __mmask16 all = 0xFFFF;
    low = _mm512_mask_min_epi32(low, all, low, _mm512_mask_shuffle_i32x4(low, all, low, low, 0x4E));
    low = _mm512_mask_min_epi32(low, all, low, _mm512_mask_shuffle_i32x4(low, all, low, low, 0xB1));
    low = _mm512_mask_min_epi32(low, all, low, _mm512_mask_shuffle_epi32(low, all, low, _MM_PERM_BADC));
    low = _mm512_mask_min_epi32(low, all, low, _mm512_mask_shuffle_epi32(low, all, low, _MM_PERM_CDAB));
    const std::int32_t nearest = _mm_cvtsi128_si32(_mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, low, 0));
    if (nearest <= Best.Nearer) {
        const std::int64_t minDist = RoundedRoot(nearest);
        const __m512i bar = _mm512_set1_epi32(static_cast<std::int32_t>(Query.Below[minDist + 1]));
        for (std::int32_t p = Begin;; p += 16) {
            const __mmask16 live = LiveLanes(p, End);
            const __m512i s = SquaresAvx512(XY + p, live, own);
            const __mmask16 at = _mm512_mask_cmple_epi32_mask(live, s, bar);
            if (at != 0) {
                Best = {Query.Below[minDist], minDist, Index[p + __builtin_ctz(static_cast<unsigned>(at))]};
                break;
            }
        }
    }
    return kept;
}

} // namespace

std::int32_t ScanPackedFast(const std::int32_t* Index, const std::uint32_t* XY, std::int32_t Begin, std::int32_t End,
    const TScanQuery& Query, TNearest& Best, std::int32_t* Out, int Lanes)
{
    const int lanes = std::min(Lanes, AvailableLanes);
    if (lanes >= 16)
        return ScanPackedAvx512(Index, XY, Begin, End, Query, Best, Out);
    if (lanes >= 8)
        return ScanPackedAvx2(Index, XY, Begin, End, Query, Best, Out);
    return ScanPacked(Index, XY, Begin, End, Query, Best, Out);
}

#elif RUZIVEDUZ_SIMD_WASM

std::int32_t ScanPackedFast(const std::int32_t* Index, const std::uint32_t* XY, std::int32_t Begin, std::int32_t End,
    const TScanQuery& Query, TNearest& Best, std::int32_t* Out, int Lanes)
{
    if (Lanes < 4)
        return ScanPacked(Index, XY, Begin, End, Query, Best, Out);
    TNearest best = Best;
    std::int32_t p = Begin;
    std::int32_t kept = simd128::ScanPacked4(Index, XY, p, End, PackXY(Query.X, Query.Y), Query.Neighbor, best.Nearer,
        Out, [&](std::int64_t s, std::int32_t index) { ConsiderNearest(s, index, Query, best); });
    kept += ScanPacked(Index, XY, p, End, Query, best, Out + kept);
    Best = best;
    return kept;
}

#else

std::int32_t ScanPackedFast(const std::int32_t* Index, const std::uint32_t* XY, std::int32_t Begin, std::int32_t End,
    const TScanQuery& Query, TNearest& Best, std::int32_t* Out, int /*Lanes*/)
{
    return ScanPacked(Index, XY, Begin, End, Query, Best, Out);
}

#endif
