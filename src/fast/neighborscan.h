// The candidate scan of the indexed neighbour pass: one agent against the later agents of its block, as a scalar
// step and several candidates at a time where the processor has vectors for it (x86-64, WebAssembly SIMD).
#pragma once

#include "fast/rounding.h"

#include <cstdint>

// The AVX2 and AVX-512 scans are built on x86-64 only, and not even there when RUZIVEDUZ_NO_SIMD
// is defined (CMAKE_CXX_FLAGS=-DRUZIVEDUZ_NO_SIMD): that build shows the scalar path stands on
// its own. Which one runs is decided at run time from what the processor has. The WebAssembly
// scan (neighborscan_simd128.h) is built where the compiler targets WebAssembly SIMD.
#if defined(__x86_64__) && !defined(RUZIVEDUZ_NO_SIMD)
#define RUZIVEDUZ_SIMD_X86 1
#else
#define RUZIVEDUZ_SIMD_X86 0
#endif

// The agent being checked and the bars its candidates are measured against.
struct TScanQuery {
    std::int32_t X, Y;
    std::int64_t Neighbor; // a candidate is a neighbour when dx^2 + dy^2 is at most this
    // Below[d]: the largest squared distance whose rounded root is below d; up to MinDist's start
    // value 1000 at least, where the nearest's rounded distance stays below.
    const std::int64_t* Below;
};

// The nearest neighbour so far. A candidate replaces it when its rounded distance is below the
// nearest's, that is when its squared distance is at most Nearer; only neighbours qualify, so
// Nearer starts at the lower of that bar for MinDist's start value and the neighbour bar.
struct TNearest {
    std::int64_t Nearer;
    std::int64_t MinDist; // -1: none yet
    std::int32_t Index; // -1: none yet
};

// The candidate at squared distance Square becomes the nearest if it is nearer; candidates are
// considered in increasing index, so of two at the same rounded distance the lower index stays.
inline void ConsiderNearest(std::int64_t Square, std::int32_t Index, const TScanQuery& Query, TNearest& Best)
{
    if (Square <= Best.Nearer) [[unlikely]] {
        Best.Index = Index;
        Best.MinDist = RoundedRoot(Square);
        Best.Nearer = Query.Below[Best.MinDist];
    }
}

// One candidate at squared distance Square: written always at Out[Kept] and kept (the count
// returned one higher) only when it is a neighbour; about a third of the candidates are, at
// random, which a branch would mispredict.
inline std::int32_t ScanStep(std::int64_t Square, std::int32_t Index, const TScanQuery& Query, TNearest& Best,
    std::int32_t* Out, std::int32_t Kept)
{
    Out[Kept] = Index;
    ConsiderNearest(Square, Index, Query, Best);
    return Kept + (Square <= Query.Neighbor ? 1 : 0);
}

// A block's coordinates as 16-bit pairs, X low and Y high. Within a block of cells at most
// MaxPackedSide wide the differences fit in 16 bits, so the low 16 bits of each coordinate are enough.
constexpr std::int64_t MaxPackedSide = 16000;
inline std::uint32_t PackXY(std::int32_t X, std::int32_t Y)
{
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(X))
        | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(Y)) << 16);
}

// What a scan may write past the candidates' count: the vector scans store whole vectors.
constexpr std::int32_t ScanOutSlack = 16;

// The candidates Index[Begin, End) with their coordinates, listed in increasing agent index: the
// neighbours among them go to Out in that order (Out needs room for End - Begin + ScanOutSlack
// entries). Each returns how many it kept and updates Best.
std::int32_t ScanWide(const std::int32_t* Index, const std::int32_t* X, const std::int32_t* Y, std::int32_t Begin,
    std::int32_t End, const TScanQuery& Query, TNearest& Best, std::int32_t* Out);
inline std::int32_t ScanPacked(const std::int32_t* Index, const std::uint32_t* XY, std::int32_t Begin, std::int32_t End,
    const TScanQuery& Query, TNearest& Best, std::int32_t* Out)
{
    const std::uint32_t ownX = static_cast<std::uint32_t>(Query.X), ownY = static_cast<std::uint32_t>(Query.Y);
    std::int32_t kept = 0;
    for (std::int32_t p = Begin; p < End; ++p) {
        // The 16-bit difference wraps to the true one, which lies within 16 bits.
        const std::int64_t dx = static_cast<std::int16_t>(static_cast<std::uint16_t>(XY[p] - ownX));
        const std::int64_t dy = static_cast<std::int16_t>(static_cast<std::uint16_t>((XY[p] >> 16) - ownY));
        kept = ScanStep(dx * dx + dy * dy, Index[p], Query, Best, Out, kept);
    }
    return kept;
}
// ScanPacked with the widest vectors the build and the processor have, up to Lanes candidates at
// a time: 16 (AVX-512), 8 (AVX2), 4 (WebAssembly SIMD) or 1 (the scalar step).
std::int32_t ScanPackedFast(const std::int32_t* Index, const std::uint32_t* XY, std::int32_t Begin, std::int32_t End,
    const TScanQuery& Query, TNearest& Best, std::int32_t* Out, int Lanes);
