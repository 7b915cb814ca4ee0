// Exact shortcuts for the program's rounding where the numbers allow: the same results as RoundHalfEven and
// RoundedDistance, without their library calls, for the passes that round once or more per agent.
#pragma once

#include "vcl/rtl.h"

#include <cmath>
#include <cstdint>

// RoundHalfEven(x). Below 2^52 the truncated value and the fraction it leaves are exact, and
// truncation does not depend on the rounding mode; larger values (and NaN) go to RoundHalfEven.
inline std::int64_t FastRoundHalfEven(double x)
{
    if (!(std::fabs(x) < 4503599627370496.0))
        return vcl::RoundHalfEven(x);
    const std::int64_t t = static_cast<std::int64_t>(x);
    const double frac = x - static_cast<double>(t);
    if (frac > 0.5 || (frac == 0.5 && (t & 1) != 0))
        return t + 1;
    if (frac < -0.5 || (frac == -0.5 && (t & 1) != 0))
        return t - 1;
    return t;
}

// Rounded root of a squared distance, as RoundHalfEven of the double's square root gives it: the
// rounded distance of any pair with that square. Below 2^40 a half added and cut off does the
// same: the root of a whole number is never k + 1/2, and for squares below 2^40 it lies at least
// 2^-23 from one, far beyond the double's rounding of it.
inline std::int64_t RoundedRoot(std::int64_t Square)
{
    const double root = std::sqrt(static_cast<double>(Square));
    if (Square < (std::int64_t{1} << 40))
        return static_cast<std::int64_t>(root + 0.5); // NOLINT(bugprone-incorrect-roundings): never a half
    return vcl::RoundHalfEven(root);
}

// RoundedDistance(dx, dy), through RoundedRoot where the square stays below 2^40.
inline std::int64_t FastRoundedDistance(std::int64_t dx, std::int64_t dy)
{
    constexpr std::int64_t near = std::int64_t{1} << 19;
    if (dx > -near && dx < near && dy > -near && dy < near)
        return RoundedRoot(dx * dx + dy * dy);
    return vcl::RoundedDistance(dx, dy);
}
