#pragma once

// How a Chance turns the outputs of its engine into normal and Gamma
// variates, written once over any source of outputs: Chance draws from its
// own engine, and thompson's runs played in step draw from engines of their
// own (core/LaneEngine.h) with the same code, so that both give the same
// numbers from the same outputs.

#include <minicasino/lab.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/PortableMath.h"
#include "core/ZigguratTables.h"

namespace minicasino::lab::detail {

// What a Gamma variate of one shape needs, worked out once (see
// Chance::GammaShape, which keeps these).
struct GammaConstants {
    double d = 0.0;        // the shape drawn from (shape + 1 below 1), less 1/3
    double c = 0.0;        // 1 / sqrt(9 d)
    double squeeze = 0.0;  // 1 / (108 d): see GammaDraws::gamma
    double inverse = 0.0;  // 1 / shape below 1, else 0: no boost
};

// The constants of `shape`, above 0 and finite (not checked here).
GammaConstants gammaConstants(double shape);

// Marsaglia and Tsang's own squeeze: u < 1 - ownSqueeze x^4.
inline constexpr double ownSqueeze = 0.0331;

// Each layer's edge times 2^-53: the top 53 bits times it are the same
// number as those bits times 2^-53 times the edge, as a power of 2 scales
// these doubles exactly, with one multiplication fewer a draw.
using ZigguratEdges = std::array<double, ziggurat::layers + 1>;

constexpr ZigguratEdges scaledEdgesOf(const ZigguratEdges& edges) {
    ZigguratEdges scaled{};
    for (std::size_t i = 0; i < scaled.size(); ++i) {
        scaled.at(i) = edges.at(i) * 0x1.0p-53;
    }
    return scaled;
}

inline constexpr ZigguratEdges scaledEdges = scaledEdgesOf(ziggurat::edges);

// x with the sign of a ziggurat draw: bit 8 of its output, moved to the sign
// bit. Done on the bits, as a branch on a random bit would be mispredicted
// half the time.
inline double withSign(double x, std::uint64_t bits) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) ^ ((bits & 0x100U) << 55U));
}

// a if `first`, else b, chosen on the bits: the sign of a normal variate is
// random, and a branch on it would be mispredicted half the time.
inline double chooseOnBits(bool first, double a, double b) {
    const std::uint64_t mask = 0U - static_cast<std::uint64_t>(first);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask) |
                                 (std::bit_cast<std::uint64_t>(b) & ~mask));
}

// A ziggurat draw's layer, its output (whose bit 8 is the sign) and the
// point in the layer, from 0 to the layer's outer edge.
struct ZigguratDraw {
    std::size_t layer;
    std::uint64_t bits;
    double x;
};
inline ZigguratDraw zigguratDraw(std::uint64_t bits) {
    const auto layer = static_cast<std::size_t>(bits & 0xffU);
    return {layer, bits, static_cast<double>(bits >> 11U) * scaledEdges[layer]};
}

// A try of Marsaglia and Tsang's method from its normal x, w = 1 + c x > 0
// and its uniform u: w^3, the variate d w^3, and whether the squeeze accepts
// it (see GammaDraws::gamma). Inline, so that runs drawn in step test their
// tries with it too.
struct GammaTry {
    double v;
    double variate;
    bool squeezed;
};
inline GammaTry gammaTry(const GammaConstants& shape, double x, double w, double u) {
    const double v = w * w * w;
    const double x2 = x * x;
    const double x4 = x2 * x2;
    const double w2 = w * w;
    const double w4 = w2 * w2;
    // One test for both signs: m is 1 for x >= 0 and w^4 for x < 0.
    const double m = chooseOnBits(x < 0.0, w4, 1.0);
    // Both tests are made, as a branch between them would keep a loop over
    // many runs from working them at once.
    const unsigned fitted = u * m < m - shape.squeeze * x4 ? 1U : 0U;
    const unsigned own = u < 1.0 - ownSqueeze * x4 ? 1U : 0U;
    return {v, shape.d * v, (fitted | own) != 0U};
}

// The variates of a Chance drawn from `next`, a callable giving the engine's
// next output, and the low half of an output kept for the next uniform of 32
// bits (`spareHalf`, valid while `hasSpareHalf`), which the caller keeps
// between draws.
template <typename Next>
class GammaDraws {
public:
    GammaDraws(Next next, std::uint32_t& spareHalf, bool& hasSpareHalf)
        : next(next), spareHalf(spareHalf), hasSpareHalf(hasSpareHalf) {}

    // As Chance::uniform.
    double uniform() { return static_cast<double>(next() >> 11U) * 0x1.0p-53; }

    // A uniform of 32 bits for the squeeze: the halves of one output in turn,
    // its high half first.
    double squeezeUniform() {
        if (hasSpareHalf) {
            hasSpareHalf = false;
            return static_cast<double>(spareHalf) * 0x1.0p-32;
        }
        const std::uint64_t bits = next();
        spareHalf = static_cast<std::uint32_t>(bits);
        hasSpareHalf = true;
        return static_cast<double>(bits >> 32U) * 0x1.0p-32;
    }

    // A standard normal variate: the rectangles' draws, about 99 in 100, end
    // here; the others go on in beyondRectangle.
    double normal() {
        const std::uint64_t bits = next();
        const ZigguratDraw draw = zigguratDraw(bits);
        if (draw.x < ziggurat::edges[draw.layer + 1]) {
            return withSign(draw.x, draw.bits);
        }
        return beyondRectangle(bits);
    }

    // The ziggurat's rare draws, from `bits`, the output that fell outside
    // its layer's rectangle: the wedges and the tail.
    double beyondRectangle(std::uint64_t bits) {
        for (;;) {
            const ZigguratDraw draw = zigguratDraw(bits);
            if (draw.x < ziggurat::edges[draw.layer + 1]) {
                return withSign(draw.x, draw.bits);
            }
            if (draw.layer == 0) {
                const double tail = normalTail();
                return withSign(tail, draw.bits);
            }
            // In the wedge between the layer's inner edge and its outer one: a
            // height drawn uniformly in the layer decides, below the curve
            // e^(-x^2/2). Bounds on the curve decide nearly every height; only
            // one between them takes the exponential itself.
            const double lower = ziggurat::heights[draw.layer];
            const double height = lower + (ziggurat::heights[draw.layer + 1] - lower) * uniform();
            const double exponent = -0.5 * draw.x * draw.x;
            const ExpBounds curve = portableExpBounds(exponent);
            if (height < curve.low || (height < curve.high && height < portableExp(exponent))) {
                return withSign(draw.x, draw.bits);
            }
            bits = next();
        }
    }

    // The tail of the normal beyond the ziggurat's last layer, by
    // Marsaglia's method: two uniforms and two logarithms a try.
    double normalTail() {
        for (;;) {
            // 1 - uniform() lies in (0, 1], so neither logarithm is infinite.
            const double x = -portableLog(1.0 - uniform()) * ziggurat::inverseTailStart;
            const double y = -portableLog(1.0 - uniform());
            if (2.0 * y >= x * x) {
                return ziggurat::tailStart + x;
            }
        }
    }

    // Marsaglia and Tsang: with d = shape - 1/3, c = 1 / sqrt(9 d), x normal
    // and w = 1 + c x > 0, d w^3 is accepted when ln u < x^2 / 2 + d (1 - w^3
    // + ln w^3) for a uniform u. The right-hand side is at least -x^4 / (108
    // d) for x >= 0, and -x^4 / (108 d w^4) for x < 0 (ln w's series to its
    // third term, with the remainder bounded), and ln u <= u - 1; so u < 1 -
    // x^4 / (108 d), or u w^4 < w^4 - x^4 / (108 d) for x < 0, accepts
    // without a logarithm. For large shapes it accepts nearly every try,
    // where the method's own squeeze, u < 1 - 0.0331 x^4, sends about 8 tries
    // in 100 to the logarithms. As d is at least 2/3, 1 / (108 d) < 0.0331;
    // for x < 0 near shape 1 the method's own squeeze can be the tighter, and
    // either accepts.
    double gamma(const GammaConstants& shape) {
        double variate = 0.0;
        for (;;) {
            double x = 0.0;
            double w = 0.0;
            do {
                x = normal();
                w = 1.0 + shape.c * x;
            } while (w <= 0.0);
            const double u = squeezeUniform();
            const GammaTry tried = gammaTry(shape, x, w, u);
            if (tried.squeezed ||
                portableLog(u) < 0.5 * (x * x) + shape.d * (1.0 - tried.v + portableLog(tried.v))) {
                variate = tried.variate;
                break;
            }
        }
        if (shape.inverse != 0.0) {
            variate *= portableExp(portableLog(1.0 - uniform()) * shape.inverse);
        }
        return variate;
    }

private:
    Next next;
    std::uint32_t& spareHalf;
    bool& hasSpareHalf;
};

}  // namespace minicasino::lab::detail
