#pragma once

#include <cstdint>

// The program's one pseudo-random generator. Every draw of the casino comes
// from here, so a seed fixes a whole run on every platform and compiler.
//
// It lives in its own namespace so that it is never confused with the C
// library's srand and rand, whose range on this platform is far wider than
// the draws need.
namespace platform {

// The largest value that rand() returns; the smallest is 0.
inline constexpr int randMax = 32767;

// Restarts the shared sequence: after srand(s), the values that rand() yields
// are the same for the same s. Before any call the generator behaves as if
// seeded with 1.
void srand(std::uint32_t seed);

// Advances the shared sequence by one step and returns its next value, from
// 0 to randMax inclusive.
int rand();

}  // namespace platform
