#pragma once

#include <string>
#include <string_view>

#include "run/Experiment.h"

// A block's result as the bytes that one rank sends another.

namespace minicasino::lab {

// A block's result as bytes, and back, for another process of the same
// build on the same kind of machine: its sizes, then its runs, bankrolls,
// regret, curve and plays of the best machine as they lie in memory.
// blockFromBytes throws std::runtime_error for bytes that are no such
// result: cut short, or with bytes to spare.
std::string blockBytes(const BlockResult& block);
BlockResult blockFromBytes(std::string_view bytes);

}  // namespace minicasino::lab
