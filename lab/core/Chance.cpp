/*
 * Draws normal and gamma variates from a seeded 64-bit Mersenne Twister. A gamma shape is checked
 * and turned into constants once, and each draw then reuses them. The draws share the engine and a
 * spare half kept between calls, so the values depend on the order of calls since seeding.
 */
#include <minicasino/lab.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "core/GammaDraw.h"

namespace minicasino::lab {

namespace detail {

void Mt19937_64::seed(std::uint64_t seed) {
    state[0] = seed;
    for (std::size_t i = 1; i < words; ++i) {
        state[i] = 6364136223846793005U * (state[i - 1] ^ (state[i - 1] >> 62U)) + i;
    }
    // Marks the block as used up, so that the state is twisted before a word is drawn.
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
    // The far index wraps here to words this pass has already renewed, starting at word 0 for i =
    // words - shift.
    for (; i < words - 1; ++i) {
        mixed(i, i + 1, i + shift - words);
    }
    mixed(words - 1, 0, shift - 1);
    next = 0;
}

GammaConstants gammaConstants(double shape) {
    GammaConstants constants;
    double drawn = shape;
    // A shape below 1 is drawn one higher and keeps its reciprocal: 0.5 gives drawn 1.5, inverse 2
    // and d = 7/6.
    if (shape < 1.0) {
        drawn = shape + 1.0;
        constants.inverse = 1.0 / shape;
    }
    constants.d = drawn - 1.0 / 3.0;
    constants.c = 1.0 / std::sqrt(9.0 * constants.d);
    // 1 / (108 d) = 3/4 d c^4, without another division.
    constants.squeeze = 0.75 * constants.d * (constants.c * constants.c) * (constants.c * constants.c);
    return constants;
}

}  // namespace detail

Chance::GammaShape::GammaShape(double shape) : shape(shape) {
    // Negated so that NaN, which fails every comparison, is refused too.
    if (!(shape > 0.0) || std::isinf(shape)) {
        throw std::invalid_argument("a gamma shape must be above 0 and finite");
    }
    const detail::GammaConstants constants = detail::gammaConstants(shape);
    d = constants.d;
    c = constants.c;
    squeeze = constants.squeeze;
    inverse = constants.inverse;
}

void Chance::seed(std::uint32_t seed) {
    engine.seed(seed);
    // A half left from the old seed would otherwise leak into the new sequence.
    hasSpareHalf = false;
}

namespace {

// The variates of a Chance, drawn from its engine with its spare half.
auto drawsOf(detail::Mt19937_64& engine, std::uint32_t& spareHalf, bool& hasSpareHalf) {
    return detail::GammaDraws([&engine] { return engine(); }, spareHalf, hasSpareHalf);
}

}  // namespace

double Chance::normal() { return drawsOf(engine, spareHalf, hasSpareHalf).normal(); }

double Chance::gamma(const GammaShape& shape) {
    return drawsOf(engine, spareHalf, hasSpareHalf).gamma({shape.d, shape.c, shape.squeeze, shape.inverse});
}

double Chance::gamma(double shape) { return gamma(GammaShape(shape)); }

// `variates` needs room for one value per shape, and no pointer may be null.
void Chance::gammas(std::span<const GammaShape* const> shapes, std::span<double> variates) {
    auto draws = drawsOf(engine, spareHalf, hasSpareHalf);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const GammaShape& shape = *shapes[i];
        variates[i] = draws.gamma({shape.d, shape.c, shape.squeeze, shape.inverse});
    }
}

}  // namespace minicasino::lab
