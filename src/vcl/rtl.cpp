// Runtime basics: random generator state, rounding, integer text, message formatting.
#include "vcl/rtl.h"

#include <cfenv>
#include <cmath>
#include <cstdint>

namespace vcl {

std::uint32_t RandSeed = 0;

std::uint32_t TRandomSequence::Advance(std::uint32_t Seed, std::uint64_t Steps)
{
    // The step as seed -> a seed + c; squaring the step doubles the draws it stands for.
    std::uint32_t a = Multiplier, c = Increment;
    for (; Steps != 0; Steps >>= 1) {
        if (Steps & 1)
            Seed = a * Seed + c;
        c = a * c + c;
        a = a * a;
    }
    return Seed;
}

std::uint32_t TRandomSequence::Split(std::uint32_t Seed, const std::vector<std::uint32_t>& Draws,
    std::vector<std::uint32_t>& Starts)
{
    for (std::size_t p = 0; p < Draws.size(); ++p) {
        Starts[p] = Seed;
        Seed = Advance(Seed, Draws[p]);
    }
    return Seed;
}
TReleaseObserver ReleaseObserver;

std::string Format(const char* pattern, std::int64_t value)
{
    // The runtime's patterns carry exactly one %d.
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            out += IntToStr(value);
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::int64_t RoundHalfEven(double x)
{
    // Spelled out rather than nearbyint so the result never depends on the FPU rounding mode.
    if (!(std::fabs(x) < 9.2e18)) // NaN or beyond 64 bits: saturate instead of undefined conversion
        return std::isnan(x) ? 0 : (x > 0 ? INT64_MAX : INT64_MIN);
    const double r = std::floor(x);
    const double frac = x - r;
    // r is whole and below 2^63 in magnitude, so the integer's lowest bit is its parity; fmod
    // would say the same at many times the cost, and the tick rounds several times per agent.
    std::int64_t i = static_cast<std::int64_t>(r);
    if (frac > 0.5 || (frac == 0.5 && (i & 1) != 0))
        ++i;
    return i;
}

std::int64_t RoundedDistance(std::int64_t dx, std::int64_t dy)
{
    const std::uint64_t ax = static_cast<std::uint64_t>(dx < 0 ? -dx : dx);
    const std::uint64_t ay = static_cast<std::uint64_t>(dy < 0 ? -dy : dy);
    constexpr std::uint64_t exactLimit = std::uint64_t{1} << 26;
    if (ax < exactLimit && ay < exactLimit) // the sum stays below 2^53, so the double holds it exactly
        return RoundHalfEven(std::sqrt(static_cast<double>(ax * ax + ay * ay)));

    // Far apart: the sum needs up to 66 bits. Take the double nearest to its true root by
    // comparing the midpoints between neighbouring doubles with the exact sum, in units of 2^-28.
    __extension__ using u128 = unsigned __int128;
    const u128 s = static_cast<u128>(ax) * ax + static_cast<u128>(ay) * ay;
    const u128 s56 = s << 56;
    double r = std::sqrt(static_cast<double>(s));
    auto scaled = [](double v) { return static_cast<u128>(std::ldexp(v, 27)); }; // exact: r >= 2^26
    for (int step = 0; step < 4; ++step) {
        const double up = std::nextafter(r, INFINITY);
        const double down = std::nextafter(r, 0.0);
        const u128 twiceR = 2 * scaled(r);
        const u128 midUp = twiceR + (scaled(up) - scaled(r));
        const u128 midDown = twiceR - (scaled(r) - scaled(down));
        if (midUp * midUp < s56)
            r = up;
        else if (midDown * midDown > s56)
            r = down;
        else
            break;
    }
    return RoundHalfEven(r);
}

std::string IntToStr(std::int64_t value)
{
    return std::to_string(value);
}

} // namespace vcl
