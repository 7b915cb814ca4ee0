// The candidate scans: over 32-bit coordinates, over 16-bit pairs, and over 16-bit pairs several at a time: eight
// with AVX2 or sixteen with AVX-512 on x86-64, four with WebAssembly SIMD in the web page's build.
#include "neighborscan.h"

#include "neighborscan_simd128.h"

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

// Read once: may run before the runtime's own constructors, hence the explicit initialisation.
const int AvailableLanes = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        return 16;
    return __builtin_cpu_supports("avx2") ? 8 : 1;
}();

// One multiply-add of the 16-bit differences gives eight squared distances; the neighbours'
// indices are packed to the front with one permutation and stored whole, the next store
// overwriting what lies past them. A vector with a candidate nearer than the nearest so far
// settles the new nearest at once: in increasing index the scalar step would end at the first of
// the candidates with the smallest rounded distance. The last few candidates take the scalar path.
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
        // s <= Nearer as Nearer + 1 > s: the squares and the bars stay far below 2^31.
        const __m256i closer = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(best.Nearer + 1)), s);
        if (!_mm256_testz_si256(closer, closer)) [[unlikely]] {
            // The nearest of these eight, as the scalar step would settle them one by one: the
            // smallest rounded distance among them, and the first lane at that distance.
            __m256i m = _mm256_blendv_epi8(_mm256_set1_epi32(INT32_MAX), s, closer);
            m = _mm256_min_epi32(m, _mm256_permute2x128_si256(m, m, 1));
            m = _mm256_min_epi32(m, _mm256_shuffle_epi32(m, 0x4E));
            m = _mm256_min_epi32(m, _mm256_shuffle_epi32(m, 0xB1));
            const std::int64_t minDist = RoundedRoot(_mm256_cvtsi256_si32(m));
            const __m256i at = _mm256_and_si256(closer,
                _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(Query.Below[minDist + 1] + 1)), s));
            const int lane = __builtin_ctz(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(at))));
            best = {Query.Below[minDist], minDist, Index[p + lane]};
        }
    }
    kept += ScanPacked(Index, XY, p, End, Query, best, Out + kept);
    Best = best;
    return kept;
}

// As the AVX2 scan, sixteen candidates at a time: the neighbours' indices are packed to the front
// by one compress, and the last, partial vector is loaded under a mask instead of a scalar tail.
__attribute__((target("avx512f,avx512bw,popcnt"))) std::int32_t ScanPackedAvx512(const std::int32_t* Index,
    const std::uint32_t* XY, std::int32_t Begin, std::int32_t End, const TScanQuery& Query, TNearest& Best,
    std::int32_t* Out)
{
    TNearest best = Best; // in registers, as in the AVX2 scan
    const __m512i own = _mm512_set1_epi32(static_cast<std::int32_t>(PackXY(Query.X, Query.Y)));
    const __m512i limit = _mm512_set1_epi32(static_cast<std::int32_t>(Query.Neighbor));
    std::int32_t kept = 0;
    for (std::int32_t p = Begin; p < End; p += 16) {
        const __mmask16 live = End - p >= 16 ? __mmask16(0xFFFF) : static_cast<__mmask16>((1u << (End - p)) - 1);
        const __m512i d = _mm512_sub_epi16(_mm512_maskz_loadu_epi32(live, XY + p), own);
        const __m512i s = _mm512_madd_epi16(d, d);
        const __mmask16 near = _mm512_mask_cmple_epi32_mask(live, s, limit);
        const __m512i idx = _mm512_maskz_loadu_epi32(live, Index + p);
        _mm512_storeu_si512(Out + kept, _mm512_maskz_compress_epi32(near, idx));
        kept += __builtin_popcount(static_cast<unsigned>(near));
        const __mmask16 closer
            = _mm512_mask_cmple_epi32_mask(live, s, _mm512_set1_epi32(static_cast<std::int32_t>(best.Nearer)));
        if (closer != 0) [[unlikely]] {
            // As in the AVX2 scan: the smallest rounded distance, and the first lane at it.
            // The masked forms throughout: GCC 12's unmasked ones warn of an uninitialised operand.
            const __mmask16 all = 0xFFFF;
            __m512i m = _mm512_mask_mov_epi32(_mm512_set1_epi32(INT32_MAX), closer, s);
            m = _mm512_mask_min_epi32(m, all, m, _mm512_mask_shuffle_i32x4(m, all, m, m, 0x4E));
            m = _mm512_mask_min_epi32(m, all, m, _mm512_mask_shuffle_i32x4(m, all, m, m, 0xB1));
            m = _mm512_mask_min_epi32(m, all, m, _mm512_mask_shuffle_epi32(m, all, m, _MM_PERM_BADC));
            m = _mm512_mask_min_epi32(m, all, m, _mm512_mask_shuffle_epi32(m, all, m, _MM_PERM_CDAB));
            const std::int64_t minDist
                = RoundedRoot(_mm_cvtsi128_si32(_mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, m, 0)));
            const __mmask16 at = _mm512_mask_cmple_epi32_mask(closer, s,
                _mm512_set1_epi32(static_cast<std::int32_t>(Query.Below[minDist + 1])));
            best = {Query.Below[minDist], minDist, Index[p + __builtin_ctz(static_cast<unsigned>(at))]};
        }
    }
    Best = best;
    return kept;
}

} // namespace

int SimdScanLanes()
{
    return AvailableLanes;
}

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

int SimdScanLanes()
{
    return 4;
}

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

int SimdScanLanes()
{
    return 1;
}

std::int32_t ScanPackedFast(const std::int32_t* Index, const std::uint32_t* XY, std::int32_t Begin, std::int32_t End,
    const TScanQuery& Query, TNearest& Best, std::int32_t* Out, int /*Lanes*/)
{
    return ScanPacked(Index, XY, Begin, End, Query, Best, Out);
}

#endif
