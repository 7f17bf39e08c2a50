#pragma once

#include <cstdint>

#include "Mt19937_64.h"

// A policy's own chance: the raw output of the 64-bit Mersenne Twister, whose
// sequence the C++ standard fixes as std::mt19937_64's (lab/Mt19937_64.h),
// mapped to numbers by this code alone, since the standard
// library's distributions differ between implementations. Every number is
// made from IEEE double +, -, *, /, sqrt, portableLog and portableExp, and
// constant tables written with their exact bits, so a seed gives the same
// numbers on every platform.

namespace lab {

class Chance {
public:
    // The shape of a gamma distribution of scale 1, above 0 and finite, with
    // the constants its variates need, worked out once: drawing many variates
    // of one shape then costs no division.
    class GammaShape {
    public:
        // Throws std::invalid_argument unless 0 < shape < infinity.
        explicit GammaShape(double shape);
        [[nodiscard]] double value() const { return shape; }

    private:
        friend class Chance;
        double shape;
        double d = 0.0;        // the shape drawn from (shape + 1 below 1), less 1/3
        double c = 0.0;        // 1 / sqrt(9 d)
        double squeeze = 0.0;  // 1 / (108 d): see gamma
        double inverse = 0.0;  // 1 / shape below 1, else 0: no boost
    };

    // Restarts the sequence: the numbers after seed(s) are the same for the
    // same s.
    void seed(std::uint32_t seed);

    // Uniform in [0, 1): the top 53 bits of one output, times 2^-53.
    double uniform() { return static_cast<double>(engine() >> 11U) * 0x1.0p-53; }

    // Standard normal, by a ziggurat of 256 layers (lab/ZigguratTables.h):
    // one output gives the layer (its low 8 bits), the sign (bit 8) and the
    // point in the layer (its top 53 bits), and about 99 draws in 100 end
    // there. The rest take further outputs, and an exponential or logarithm.
    double normal();

    // Gamma of that shape and scale 1, by Marsaglia and Tsang's method: a
    // normal variate and a uniform one of 32 bits a try (two such uniforms
    // from one output, its high half first), with a squeeze fitted to the
    // shape, so that logarithms are taken only for the few tries it cannot
    // accept (about 4 in 100 at shape 1, fewer as the shape grows). A
    // shape below 1 draws a variate of shape + 1, then a uniform u as
    // uniform() does, and returns the variate times u^(1 / shape).
    double gamma(const GammaShape& shape);
    double gamma(double shape) { return gamma(GammaShape(shape)); }

private:
    // The ziggurat's rare draws: the wedges and the tail, from `bits`, the
    // output that fell outside its layer's rectangle.
    double normalBeyondRectangle(std::uint64_t bits);
    // The tail of the normal beyond the ziggurat's last layer, by Marsaglia's
    // method: two uniforms and two logarithms a try.
    double normalTail();

    // A uniform of 32 bits for the squeeze: the halves of one output in turn.
    double squeezeUniform();

    Mt19937_64 engine;
    std::uint32_t spareHalf = 0;  // the low half of the last output, when
    bool hasSpareHalf = false;    // squeezeUniform has not used it yet
};

}  // namespace lab
