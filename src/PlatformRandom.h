#pragma once

#include <cstdint>

// The program's one pseudo-random generator. Every draw of the casino comes
// from here, so a seed fixes a whole run on every platform and compiler.
//
// Its state is kept per thread, as some platforms' runtime libraries keep
// theirs: every draw taken on a thread advances that thread's one sequence,
// and seeding restarts it for every casino on the thread. A program with one
// thread therefore has one sequence shared by all its draws; a program that
// plays casinos on several threads gets one independent sequence per thread.
//
// It lives in its own namespace so that it is never confused with the C
// library's srand and rand, whose range on this platform is far wider than
// the draws need.
namespace platform {

// The largest value that rand() returns; the smallest is 0.
inline constexpr int randMax = 32767;

// Restarts this thread's sequence: after srand(s), the values that rand()
// yields are the same for the same s. Before any call on a thread, the
// generator behaves there as if seeded with 1.
void srand(std::uint32_t seed);

// Advances this thread's sequence by one step and returns its next value,
// from 0 to randMax inclusive: next() on this thread's state. MiniCasino.h
// declares it as well, for the machines' inline play.
int rand();  // NOLINT(readability-redundant-declaration)

// This thread's sequence as a value, and put back: after setState(getState()),
// rand() yields what it would have yielded anyway. A caller that keeps a
// sequence of its own swaps it in for its draws and the thread's back after
// them, so that neither takes the other's draws.
std::uint32_t getState();
void setState(std::uint32_t saved);

// One step of the generator on a state that the caller keeps, for code that
// plays many sequences side by side: advances `state` by the step that rand()
// takes and returns the value that rand() would return, from 0 to randMax.
// The state after srand(s) is s itself, so a state started at s yields the
// same values as rand() after srand(s). Unsigned 32-bit arithmetic wraps
// modulo 2^32, which is the step; the value is bits 16 to 30 of the new state.
[[nodiscard]] constexpr int next(std::uint32_t& state) noexcept {
    state = state * 1103515245U + 12345U;
    return static_cast<int>((state >> 16U) & 0x7fffU);
}

}  // namespace platform
