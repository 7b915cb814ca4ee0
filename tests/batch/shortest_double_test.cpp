// The tables' doubles without std::to_chars (the web page's library lacks it for doubles): the same text as
// std::to_chars gives, which the batch tool's tables use.
#include "output/shortest_double.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string ToChars(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return {text, result.ptr};
}

// Counts and shows the first few values whose text differs from std::to_chars'.
void ExpectSameTextAsToChars(const std::vector<double>& values)
{
    int differing = 0;
    for (const double value : values) {
        const std::string want = ToChars(value);
        const std::string got = batch::ShortestDouble(value);
        if (want != got && ++differing <= 5)
            ADD_FAILURE() << "bits " << std::hex << std::bit_cast<std::uint64_t>(value) << ": to_chars gives '" << want
                          << "', ShortestDouble '" << got << "'";
    }
    EXPECT_EQ(differing, 0) << "of " << values.size();
}

TEST(ShortestDouble, WritesWhatToCharsWritesForEdgesOfTheLayoutAndOfTheDigits)
{
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.1, 0.3, 0.1 + 0.2, 1.0 / 3, 100, 1234567, 0.001, 0.0001, 1e-5,
        1e15, 1e16, 1.5e17, 123456789012345680.0, 12345678901234567890.0, 9007199254740993.0, 1e22, 1e23,
        std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    // Every power of two and its neighbours: where the doubles' spacing halves below the value, the nearest decimal
    // of a length may miss while the next one reads back.
    for (int e = -1074; e <= 1023; ++e) {
        const double p = std::ldexp(1.0, e);
        values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)});
    }
    // Every power of ten and its neighbours: where fixed and exponent forms trade places.
    for (int e = -323; e <= 308; ++e) {
        const double p = std::pow(10.0, e);
        values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)});
    }
    ExpectSameTextAsToChars(values);
}

TEST(ShortestDouble, WritesWhatToCharsWritesForRandomDoublesAndFigures)
{
    std::mt19937_64 random(34);
    std::uniform_real_distribution<double> exponent(-8, 8);
    std::vector<double> values;
    for (int i = 0; i < 30000; ++i) {
        values.push_back(std::bit_cast<double>(random())); // anything a double holds
        const double figure = std::pow(10.0, exponent(random)); // the magnitudes of the swarm's figures
        values.insert(values.end(), {figure, std::round(figure * 1000) / 1000});
    }
    ExpectSameTextAsToChars(values);
}

} // namespace
