// The candidate scans: over 32-bit coordinates, over 16-bit pairs, and over 16-bit pairs eight at a time with AVX2.
#include "neighborscan.h"

#include "vcl/rtl.h"

#include <cmath>

#if RUZIVEDUZ_SIMD_AVX2
#include <immintrin.h>
#endif

std::int64_t RoundedRoot(std::int64_t Square)
{
    return vcl::RoundHalfEven(std::sqrt(static_cast<double>(Square)));
}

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

#if RUZIVEDUZ_SIMD_AVX2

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

const bool HasAvx2 = [] {
    __builtin_cpu_init(); // may run before the runtime's own constructors
    return __builtin_cpu_supports("avx2") != 0;
}();

// One multiply-add of the 16-bit differences gives eight squared distances; the neighbours'
// indices are packed to the front with one permutation and stored whole, the next store
// overwriting what lies past them. The last few candidates take the scalar path.
__attribute__((target("avx2"))) std::int32_t ScanPackedAvx2(const std::int32_t* Index, const std::uint32_t* XY,
    std::int32_t Begin, std::int32_t End, const TScanQuery& Query, TNearest& Best, std::int32_t* Out)
{
    // Kept in registers: the vector stores may alias anything, which would reload it every step.
    TNearest best = Best;
    const __m256i own = _mm256_set1_epi32(static_cast<std::int32_t>(PackXY(Query.X, Query.Y)));
    const __m256i limit = _mm256_set1_epi32(static_cast<std::int32_t>(Query.Neighbor));
    std::int32_t kept = 0;
    std::int32_t p = Begin;
    for (; p + 8 <= End; p += 8) {
        const __m256i d = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(XY + p)), own);
        const __m256i s = _mm256_madd_epi16(d, d);
        const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Index + p));
        const int far = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(s, limit)));
        const int near = ~far & 0xFF;
        const __m256i lanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(PackTable.Lanes[near]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + kept), _mm256_permutevar8x32_epi32(idx, lanes));
        kept += __builtin_popcount(static_cast<unsigned>(near));
        const __m256i nearer = _mm256_set1_epi32(static_cast<std::int32_t>(best.Nearer));
        if (!_mm256_testc_si256(_mm256_cmpgt_epi32(s, nearer), _mm256_set1_epi32(-1))) [[unlikely]] {
            // A new nearest among these eight: settle them in order, as the scalar step would.
            alignas(32) std::int32_t sv[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(sv), s);
            for (int lane = 0; lane < 8; ++lane)
                ConsiderNearest(sv[lane], Index[p + lane], Query, best);
        }
    }
    kept += ScanPacked(Index, XY, p, End, Query, best, Out + kept);
    Best = best;
    return kept;
}

} // namespace

bool HasSimdScan()
{
    return HasAvx2;
}

std::int32_t ScanPackedFast(const std::int32_t* Index, const std::uint32_t* XY, std::int32_t Begin, std::int32_t End,
    const TScanQuery& Query, TNearest& Best, std::int32_t* Out, bool Simd)
{
    if (Simd && HasAvx2)
        return ScanPackedAvx2(Index, XY, Begin, End, Query, Best, Out);
    return ScanPacked(Index, XY, Begin, End, Query, Best, Out);
}

#else

bool HasSimdScan()
{
    return false;
}

std::int32_t ScanPackedFast(const std::int32_t* Index, const std::uint32_t* XY, std::int32_t Begin, std::int32_t End,
    const TScanQuery& Query, TNearest& Best, std::int32_t* Out, bool /*Simd*/)
{
    return ScanPacked(Index, XY, Begin, End, Query, Best, Out);
}

#endif
