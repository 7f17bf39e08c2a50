/*
 * Maps the engine's outputs to uniform, normal and gamma variates, each kind built on the one
 * before.
 */
#include <minicasino/lab.h>

#include <cmath>

#include "PortableMath.h"

namespace minicasino::lab {

void Chance::seed(std::uint32_t seed) { engine.seed(seed); }

double Chance::uniform() { return static_cast<double>(engine() >> 11U) * 0x1.0p-53; }

Machine Chance::choice() { return uniform() < 0.5 ? Machine::A : Machine::B; }

double Chance::normal() {
    for (;;) {
        const double u = 2.0 * uniform() - 1.0;
        const double v = 2.0 * uniform() - 1.0;
        const double s = u * u + v * v;
        // Only points inside the unit circle count, and s = 0 would divide by zero.
        if (s < 1.0 && s > 0.0) {
            return u * std::sqrt(-2.0 * portableLog(s) / s);
        }
    }
}

double Chance::gamma(double shape) {
    // The square root below needs d above 0, so shape must exceed 1/3.
    const double d = shape - 1.0 / 3.0;
    const double c = 1.0 / std::sqrt(9.0 * d);
    for (;;) {
        double x = 0.0;
        double v = 0.0;
        do {
            x = normal();
            v = 1.0 + c * x;
        } while (v <= 0.0);
        v = v * v * v;
        const double u = uniform();
        const double x2 = x * x;
        // The cheap polynomial bound comes first, so most tries take no logarithm.
        if (u < 1.0 - 0.0331 * x2 * x2 || portableLog(u) < 0.5 * x2 + d * (1.0 - v + portableLog(v))) {
            return d * v;
        }
    }
}

}  // namespace minicasino::lab
