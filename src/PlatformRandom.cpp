#include "PlatformRandom.h"

namespace platform {
namespace {

// The state shared by every draw on this thread: unsigned 32-bit arithmetic
// wraps modulo 2^32, which is the generator's step.
thread_local std::uint32_t state = 1;

}  // namespace

void srand(std::uint32_t seed) { state = seed; }

// The linear congruential step that the C standard gives as its portable
// example; the high bits of the state carry the value.
int rand() { return next(state); }

std::uint32_t getState() { return state; }

void setState(std::uint32_t saved) { state = saved; }

}  // namespace platform
