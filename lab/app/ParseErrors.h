#pragma once

#include <CLI/CLI.hpp>
#include <span>
#include <string>
#include <string_view>

// The lab's own sentences for command-line errors whose wording from CLI11
// would not tell a user what went wrong.

namespace minicasino::lab::detail {

// The message for `error`, thrown while `app` parsed `args` (the program's
// name first): it names the option concerned and says what is wrong with it.
// - an unknown option: "unknown option '--polcy'; did you mean '--policy'?",
//   the suggestion being the nearest of the app's options, if one is near;
// - an option that takes one value, given more than once;
// - an option without its value, at the end or followed by another option;
// - a list that ends with its delimiter and so took the next option as one of
//   its values (`--policy , --runs 100`).
// Any other error keeps its own message, which the lab's checks write.
std::string parseErrorMessage(const CLI::ParseError& error, const CLI::App& app,
                              std::span<const char* const> args);

// The option name of `app` that `typed` most likely meant, or empty if none
// is near: the first name that `typed` begins, if it has three letters or
// more after its dashes; else the name nearest by edit distance (a letter
// added, removed, changed, or two neighbours swapped, each counting one),
// at most two edits and fewer edits than `typed` has letters; of names
// equally near, the first in the app's order.
std::string nearestOption(std::string_view typed, const CLI::App& app);

}  // namespace minicasino::lab::detail
