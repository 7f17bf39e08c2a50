#pragma once

#include <cstdint>
#include <random>

// A policy's own chance: the raw output of std::mt19937_64, which the C++
// standard fixes, mapped to numbers by this code alone, since the standard
// library's distributions differ between implementations. Every number is
// made from IEEE double +, -, *, /, sqrt and portableLog, so a seed gives the
// same numbers on every platform.

namespace lab {

class Chance {
public:
    // Restarts the sequence: the numbers after seed(s) are the same for the
    // same s.
    void seed(std::uint32_t seed);

    // Uniform in [0, 1): the top 53 bits of one output, times 2^-53.
    double uniform();

    // Standard normal, by Marsaglia's polar method.
    double normal();

    // Gamma with the given shape, at least 1, and scale 1, by Marsaglia and
    // Tsang's method.
    double gamma(double shape);

private:
    std::mt19937_64 engine;
};

}  // namespace lab
