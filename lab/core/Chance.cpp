#include <minicasino/lab.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <span>
#include <stdexcept>

#include "core/PortableMath.h"
#include "core/ZigguratTables.h"

namespace minicasino::lab {

namespace detail {

void Mt19937_64::seed(std::uint64_t seed) {
    state[0] = seed;
    for (std::size_t i = 1; i < words; ++i) {
        state[i] = 6364136223846793005U * (state[i - 1] ^ (state[i - 1] >> 62U)) + i;
    }
    next = words;
}

void Mt19937_64::twist() {
    const auto mixed = [&](std::size_t i, std::size_t following, std::size_t far) {
        state[i] = twisted(state[i], state[following], state[far]);
    };
    std::size_t i = 0;
    for (; i < words - shift; ++i) {
        mixed(i, i + 1, i + shift);
    }
    for (; i < words - 1; ++i) {
        mixed(i, i + 1, i + shift - words);
    }
    mixed(words - 1, 0, shift - 1);
    next = 0;
}

}  // namespace detail

namespace {

// Marsaglia and Tsang's own squeeze: u < 1 - ownSqueeze x^4.
constexpr double ownSqueeze = 0.0331;

}  // namespace

Chance::GammaShape::GammaShape(double shape) : shape(shape) {
    if (!(shape > 0.0) || std::isinf(shape)) {
        throw std::invalid_argument("a gamma shape must be above 0 and finite");
    }
    double drawn = shape;
    if (shape < 1.0) {
        drawn = shape + 1.0;
        inverse = 1.0 / shape;
    }
    d = drawn - 1.0 / 3.0;
    c = 1.0 / std::sqrt(9.0 * d);
    // 1 / (108 d) = 3/4 d c^4, without another division.
    squeeze = 0.75 * d * (c * c) * (c * c);
}

void Chance::seed(std::uint32_t seed) {
    engine.seed(seed);
    hasSpareHalf = false;
}

namespace {

// The sign, layer and point of a ziggurat draw from one output.
struct ZigguratDraw {
    std::size_t layer;
    std::uint64_t bits;  // the output, whose bit 8 is the sign
    double x;            // the point in the layer, from 0 to its outer edge
};

// Each layer's edge times 2^-53: the top 53 bits times it are the same
// number as those bits times 2^-53 times the edge, as a power of 2 scales
// these doubles exactly, with one multiplication fewer a draw.
using Edges = std::array<double, ziggurat::layers + 1>;

constexpr Edges scaledEdgesOf(const Edges& edges) {
    Edges scaled{};
    for (std::size_t i = 0; i < scaled.size(); ++i) {
        scaled.at(i) = edges.at(i) * 0x1.0p-53;
    }
    return scaled;
}

constexpr Edges scaledEdges = scaledEdgesOf(ziggurat::edges);

ZigguratDraw zigguratDraw(std::uint64_t bits) {
    const auto layer = static_cast<std::size_t>(bits & 0xffU);
    return {layer, bits, static_cast<double>(bits >> 11U) * scaledEdges[layer]};
}

// x with the draw's sign: bit 8 of its output, moved to the sign bit. Done on
// the bits, as a branch on a random bit would be mispredicted half the time.
double withSign(double x, std::uint64_t bits) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) ^ ((bits & 0x100U) << 55U));
}

// a if `first`, else b, chosen on the bits: the sign of a normal variate is
// random, and a branch on it would be mispredicted half the time.
double choose(bool first, double a, double b) {
    const std::uint64_t mask = 0U - static_cast<std::uint64_t>(first);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask) |
                                 (std::bit_cast<std::uint64_t>(b) & ~mask));
}

}  // namespace

// The rectangles' draws, about 99 in 100, end here; the others go on in
// normalBeyondRectangle.
inline double Chance::rectangleNormal() {
    const std::uint64_t bits = engine();
    const ZigguratDraw draw = zigguratDraw(bits);
    if (draw.x < ziggurat::edges[draw.layer + 1]) {
        return withSign(draw.x, draw.bits);
    }
    return normalBeyondRectangle(bits);
}

double Chance::normal() { return rectangleNormal(); }

double Chance::normalBeyondRectangle(std::uint64_t bits) {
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
        bits = engine();
    }
}

// A uniform of 32 bits for the squeeze: the halves of one output in turn.
inline double Chance::squeezeUniform() {
    if (hasSpareHalf) {
        hasSpareHalf = false;
        return static_cast<double>(spareHalf) * 0x1.0p-32;
    }
    const std::uint64_t bits = engine();
    spareHalf = static_cast<std::uint32_t>(bits);
    hasSpareHalf = true;
    return static_cast<double>(bits >> 32U) * 0x1.0p-32;
}

double Chance::normalTail() {
    for (;;) {
        // 1 - uniform() lies in (0, 1], so neither logarithm is infinite.
        const double x = -portableLog(1.0 - uniform()) * ziggurat::inverseTailStart;
        const double y = -portableLog(1.0 - uniform());
        if (2.0 * y >= x * x) {
            return ziggurat::tailStart + x;
        }
    }
}

// Marsaglia and Tsang: with d = shape - 1/3, c = 1 / sqrt(9 d), x normal and
// w = 1 + c x > 0, d w^3 is accepted when ln u < x^2 / 2 + d (1 - w^3 + ln w^3)
// for a uniform u. The right-hand side is at least -x^4 / (108 d) for x >= 0,
// and -x^4 / (108 d w^4) for x < 0 (ln w's series to its third term, with the
// remainder bounded), and ln u <= u - 1; so u < 1 - x^4 / (108 d), or
// u w^4 < w^4 - x^4 / (108 d) for x < 0, accepts without a logarithm. For
// large shapes it accepts nearly every try, where the method's own squeeze,
// u < 1 - 0.0331 x^4, sends about 8 tries in 100 to the logarithms. As d is
// at least 2/3, 1 / (108 d) < 0.0331; for x < 0 near shape 1 the method's
// own squeeze can be the tighter, and either accepts.
inline double Chance::inlineGamma(const GammaShape& shape) {
    const double d = shape.d;
    const double c = shape.c;
    const double k = shape.squeeze;
    double variate = 0.0;
    for (;;) {
        double x = 0.0;
        double w = 0.0;
        do {
            x = rectangleNormal();
            w = 1.0 + c * x;
        } while (w <= 0.0);
        const double v = w * w * w;
        const double u = squeezeUniform();
        const double x2 = x * x;
        const double x4 = x2 * x2;
        const double w2 = w * w;
        const double w4 = w2 * w2;
        // One test for both signs: m is 1 for x >= 0 and w^4 for x < 0.
        const double m = choose(x < 0.0, w4, 1.0);
        const bool squeezed = u * m < m - k * x4 || u < 1.0 - ownSqueeze * x4;
        if (squeezed || portableLog(u) < 0.5 * x2 + d * (1.0 - v + portableLog(v))) {
            variate = d * v;
            break;
        }
    }
    if (shape.inverse != 0.0) {
        variate *= portableExp(portableLog(1.0 - uniform()) * shape.inverse);
    }
    return variate;
}

double Chance::gamma(const GammaShape& shape) { return inlineGamma(shape); }

double Chance::gamma(double shape) { return gamma(GammaShape(shape)); }

void Chance::gammas(std::span<const GammaShape* const> shapes, std::span<double> variates) {
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        variates[i] = inlineGamma(*shapes[i]);
    }
}

}  // namespace minicasino::lab
