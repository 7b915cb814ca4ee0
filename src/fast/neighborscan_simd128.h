// The neighbour pass's candidate scan four candidates at a time with WebAssembly SIMD, for the web page's build.
#pragma once

// Built where the compiler targets WebAssembly SIMD (emscripten with -msimd128), and not even there when
// RUZIVEDUZ_NO_SIMD is defined.
#if defined(__wasm_simd128__) && !defined(RUZIVEDUZ_NO_SIMD)
#define RUZIVEDUZ_SIMD_WASM 1
#else
#define RUZIVEDUZ_SIMD_WASM 0
#endif

#if RUZIVEDUZ_SIMD_WASM

#include <wasm_simd128.h>

#include <cstdint>

namespace simd128 {

// For each 4-bit mask, the bytes of the lanes whose bit is set, in order: one byte shuffle packs the
// neighbours of a vector of candidates to the front.
struct TPackBytes {
    alignas(16) std::uint8_t Bytes[16][16];
    constexpr TPackBytes() : Bytes{}
    {
        for (int m = 0; m < 16; ++m) {
            int k = 0;
            for (int lane = 0; lane < 4; ++lane) {
                if ((m & (1 << lane)) == 0)
                    continue;
                for (int b = 0; b < 4; ++b)
                    Bytes[m][4 * k + b] = static_cast<std::uint8_t>(4 * lane + b);
                ++k;
            }
            for (; k < 4; ++k)
                for (int b = 0; b < 4; ++b)
                    Bytes[m][4 * k + b] = static_cast<std::uint8_t>(b);
        }
    }
};
inline constexpr TPackBytes PackBytes;

// The packed candidates (X low, Y high, 16 bits each) Index[P, End) four at a time, as far as whole vectors
// reach: one dot product of the 16-bit differences with themselves gives four squared distances, the same
// wrapping arithmetic as the scalar step. The neighbours (squared distance at most Neighbor) go to Out in
// increasing index, each vector stored whole (Out needs room for three entries past the last kept); a vector
// with a squared distance at most Nearer (which Consider may lower) has every lane handed to
// Consider(square, index) in order. Leaves P at the first candidate not scanned, for the scalar step; returns
// how many it kept.
template <class TConsider>
std::int32_t ScanPacked4(const std::int32_t* Index, const std::uint32_t* XY, std::int32_t& P, std::int32_t End,
    std::uint32_t Own, std::int64_t Neighbor, const std::int64_t& Nearer, std::int32_t* Out, TConsider&& Consider)
{
    const v128_t own = wasm_i32x4_splat(static_cast<std::int32_t>(Own));
    const v128_t limit = wasm_i32x4_splat(static_cast<std::int32_t>(Neighbor));
    std::int32_t kept = 0;
    std::int32_t p = P;
    for (; p + 4 <= End; p += 4) {
        const v128_t d = wasm_i16x8_sub(wasm_v128_load(XY + p), own);
        const v128_t s = wasm_i32x4_dot_i16x8(d, d);
        const v128_t idx = wasm_v128_load(Index + p);
        const unsigned near = wasm_i32x4_bitmask(wasm_i32x4_le(s, limit));
        wasm_v128_store(Out + kept, wasm_i8x16_swizzle(idx, wasm_v128_load(PackBytes.Bytes[near])));
        kept += __builtin_popcount(near);
        const v128_t nearer = wasm_i32x4_splat(static_cast<std::int32_t>(Nearer));
        if (wasm_v128_any_true(wasm_i32x4_le(s, nearer))) [[unlikely]] {
            alignas(16) std::int32_t sv[4];
            wasm_v128_store(sv, s);
            for (int lane = 0; lane < 4; ++lane)
                Consider(sv[lane], Index[p + lane]);
        }
    }
    P = p;
    return kept;
}

} // namespace simd128

#endif
