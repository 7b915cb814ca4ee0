// Shortest round-trip doubles from printf and strtod: the digits tried from one significant digit up.
#include "output/shortest_double.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace batch {

namespace {

// Significant digits and the power of ten of the first: value = 0.d1d2... * 10^(Exponent + 1).
struct TDecimal {
    std::string Digits;
    int Exponent = 0;
};

std::string Scientific(const TDecimal& d)
{
    std::string text = d.Digits.substr(0, 1);
    if (d.Digits.size() > 1)
        text += "." + d.Digits.substr(1);
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "e%c%02d", d.Exponent < 0 ? '-' : '+', std::abs(d.Exponent));
    return text + exponent;
}

bool ReadsBackAs(const TDecimal& d, double value)
{
    return std::strtod(Scientific(d).c_str(), nullptr) == value;
}

// The value rounded to digits significant digits, as printf rounds it (correctly).
TDecimal Rounded(double value, int digits)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
    TDecimal d;
    for (const char* p = text; *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            d.Digits += *p;
    d.Exponent = std::atoi(std::strchr(text, 'e') + 1);
    return d;
}

// The next decimal of the same number of significant digits, up (+1) or down (-1) from d.
TDecimal Neighbour(TDecimal d, int step)
{
    int i = static_cast<int>(d.Digits.size()) - 1;
    if (step > 0) {
        while (i >= 0 && d.Digits[static_cast<std::size_t>(i)] == '9')
            d.Digits[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) {
            d.Digits.insert(d.Digits.begin(), '1');
            d.Digits.pop_back();
            ++d.Exponent;
        } else {
            ++d.Digits[static_cast<std::size_t>(i)];
        }
    } else {
        while (i >= 0 && d.Digits[static_cast<std::size_t>(i)] == '0')
            d.Digits[static_cast<std::size_t>(i--)] = '9';
        --d.Digits[static_cast<std::size_t>(i)];
        if (d.Digits[0] == '0') {
            d.Digits.erase(d.Digits.begin());
            d.Digits.push_back('9');
            --d.Exponent;
        }
    }
    return d;
}

// The shortest digits that read back as value (positive, finite): the nearest decimal of each length
// first; where a power of two makes the doubles' spacing below the value half that above it, the
// nearest may miss while the next one on the value's other side reads back.
TDecimal Shortest(double value)
{
    for (int digits = 1; digits < 17; ++digits) {
        TDecimal nearest = Rounded(value, digits);
        if (ReadsBackAs(nearest, value))
            return nearest;
        const double nearestValue = std::strtod(Scientific(nearest).c_str(), nullptr);
        TDecimal other = Neighbour(nearest, nearestValue < value ? 1 : -1);
        if (ReadsBackAs(other, value))
            return other;
    }
    return Rounded(value, 17); // 17 digits always read back
}

std::string Fixed(const TDecimal& d, double value)
{
    const int count = static_cast<int>(d.Digits.size());
    if (d.Exponent >= count - 1) {
        // A whole number: its exact digits, as %f writes it.
        char text[320];
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    if (d.Exponent >= 0)
        return d.Digits.substr(0, static_cast<std::size_t>(d.Exponent) + 1) + "."
            + d.Digits.substr(static_cast<std::size_t>(d.Exponent) + 1);
    return "0." + std::string(static_cast<std::size_t>(-d.Exponent - 1), '0') + d.Digits;
}

} // namespace

std::string ShortestDouble(double value)
{
    const std::string sign = std::signbit(value) ? "-" : "";
    if (std::isnan(value))
        return sign + "nan";
    if (std::isinf(value))
        return sign + "inf";
    if (value == 0)
        return sign + "0";
    const double magnitude = std::fabs(value);
    TDecimal d = Shortest(magnitude);
    while (d.Digits.size() > 1 && d.Digits.back() == '0')
        d.Digits.pop_back();
    const std::string fixed = Fixed(d, magnitude);
    const std::string scientific = Scientific(d);
    return sign + (scientific.size() < fixed.size() ? scientific : fixed);
}

} // namespace batch
