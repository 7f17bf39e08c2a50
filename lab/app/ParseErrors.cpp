#include "app/ParseErrors.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <numeric>
#include <vector>

namespace minicasino::lab::detail {
namespace {

// Every name of every option of `app`, with its dashes, in the app's order.
std::vector<std::string> optionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        const auto withDashes = [](std::string_view dashes) {
            return [dashes](const std::string& name) { return std::string(dashes) + name; };
        };
        std::transform(option->get_lnames().begin(), option->get_lnames().end(), std::back_inserter(names),
                       withDashes("--"));
        std::transform(option->get_snames().begin(), option->get_snames().end(), std::back_inserter(names),
                       withDashes("-"));
    }
    return names;
}

// An argument as an option would stand: its name, without any "=value".
std::string_view nameOf(std::string_view argument) { return argument.substr(0, argument.find('=')); }

// Whether `argument` reads as an option rather than a value: one of the app's
// names, or anything else that begins with two dashes. A negative number such
// as -1 or -inf is a value.
bool isOption(std::string_view argument, const CLI::App& app) {
    return argument.starts_with("--") || app.get_option_no_throw(std::string(nameOf(argument))) != nullptr;
}

// The option that an error's message begins with, as in "--runs: ...".
const CLI::Option* optionOf(const CLI::ParseError& error, const CLI::App& app) {
    const std::string_view message = error.what();
    const std::size_t colon = message.find(": ");
    if (colon == std::string_view::npos || !message.starts_with("-")) {
        return nullptr;
    }
    return app.get_option_no_throw(std::string(message.substr(0, colon)));
}

std::string quotedList(const std::vector<std::string>& values) {
    std::string list;
    for (const std::string& value : values) {
        list += (list.empty() ? "'" : ", '") + value + "'";
    }
    return list;
}

// Whether an argument that CLI11 did not expect was meant as an option.
bool meantAsOption(std::string_view argument) {
    return argument.size() > 1 && argument[0] == '-' &&
           (argument[1] == '-' || std::isalpha(static_cast<unsigned char>(argument[1])) != 0);
}

std::string unexpected(const CLI::App& app) {
    const std::vector<std::string> extras = app.remaining();
    const auto option = std::find_if(extras.begin(), extras.end(), meantAsOption);
    if (option != extras.end()) {
        const std::string name(nameOf(*option));
        const std::string nearest = nearestOption(name, app);
        return "unknown option '" + name + "'" + (nearest.empty() ? "" : "; did you mean '" + nearest + "'?");
    }
    return "unexpected argument '" + (extras.empty() ? std::string() : extras.front()) +
           "': the lab takes only options, each value after its option";
}

// A value that `option` took although it reads as an option, if any.
const std::string* optionTakenAsValue(const CLI::Option& option, const CLI::App& app) {
    const std::vector<std::string>& values = option.results();
    const auto taken = std::find_if(values.begin(), values.end(),
                                    [&app](const std::string& value) { return isOption(value, app); });
    return taken == values.end() ? nullptr : &*taken;
}

// Whether `taken` stands in `args` right after a list that ends with the
// option's delimiter, which made CLI11 take it as one more value.
bool followsOpenList(const CLI::Option& option, const std::string& taken, std::span<const char* const> args) {
    const char delimiter = option.get_delimiter();
    for (std::size_t i = 1; delimiter != '\0' && i < args.size(); ++i) {
        const std::string_view before = args[i - 1];
        if (taken == args[i] && before.ends_with(delimiter)) {
            return true;
        }
    }
    return false;
}

// The edit distance between `a` and `b`, as nearestOption counts it.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // Rows of the distances between prefixes of a and b: the one before the
    // previous (for swaps), the previous and the current.
    std::vector<std::size_t> older(b.size() + 1);
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    std::iota(previous.begin(), previous.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                current[j] = std::min(current[j], older[j - 2] + 1);
            }
        }
        std::swap(older, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

}  // namespace

std::string nearestOption(std::string_view typed, const CLI::App& app) {
    const std::size_t letters = typed.size() - std::min(typed.find_first_not_of('-'), typed.size());
    const std::vector<std::string> names = optionNames(app);
    if (letters >= 3) {
        const auto extended = std::find_if(
            names.begin(), names.end(), [typed](const std::string& name) { return name.starts_with(typed); });
        if (extended != names.end()) {
            return *extended;
        }
    }
    std::string nearest;
    std::size_t best = std::min<std::size_t>(3, letters);
    for (const std::string& name : names) {
        const std::size_t distance = editDistance(typed, name);
        if (distance < best) {
            best = distance;
            nearest = name;
        }
    }
    return nearest;
}

std::string parseErrorMessage(const CLI::ParseError& error, const CLI::App& app,
                              std::span<const char* const> args) {
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        return unexpected(app);
    }
    const CLI::Option* option = optionOf(error, app);
    if (option == nullptr) {
        return error.what();
    }
    const std::string name = option->get_name();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        if (option->count() > 1) {
            return name + " is given more than once (" + quotedList(option->results()) + "); give it once";
        }
        if (option->count() == 0) {
            return name + " needs a value (" + option->get_type_name() + ")";
        }
    }
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr ||
        dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
        if (const std::string* taken = optionTakenAsValue(*option, app)) {
            if (followsOpenList(*option, *taken, args)) {
                return name + ": the list ends with '" + std::string(1, option->get_delimiter()) +
                       "', so it took the option '" + *taken + "' as one of its values; drop that '" +
                       std::string(1, option->get_delimiter()) + "'";
            }
            return name + " needs a value (" + option->get_type_name() + "), but the option '" + *taken +
                   "' follows it";
        }
    }
    return error.what();
}

}  // namespace minicasino::lab::detail
