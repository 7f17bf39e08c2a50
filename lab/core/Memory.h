#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

// Memory that the lab asks for in proportion to an experiment, such as a
// value for each of its runs, which a large experiment may not be given.

namespace minicasino::lab {

// Memory asked for and not had. It is a std::bad_alloc, so that whatever
// handles that handles it (the Python module raises MemoryError), but what()
// says in one sentence what needed the memory and how much.
class MemoryShortage : public std::bad_alloc {
public:
    // `purpose` names what needed `bytes`, as "the baseline's outcomes of
    // 2147483647 runs"; bytes beyond 64 bits are given as none.
    MemoryShortage(const std::string& purpose, std::optional<std::uint64_t> bytes)
        : message(std::make_shared<const std::string>("not enough memory for " + purpose + ", which need " +
                                                      size(bytes))) {}

    [[nodiscard]] const char* what() const noexcept override { return message->c_str(); }

private:
    // The count of bytes, and from 1 GiB on the GiB, rounded.
    static std::string size(std::optional<std::uint64_t> bytes) {
        if (!bytes) {
            return "more than " + std::to_string(std::numeric_limits<std::uint64_t>::max()) + " bytes";
        }
        constexpr std::uint64_t gib = std::uint64_t{1} << 30U;
        std::string text = std::to_string(*bytes) + " bytes";
        if (*bytes >= gib) {
            text += " (" + std::to_string(*bytes / gib + (*bytes % gib >= gib / 2 ? 1 : 0)) + " GiB)";
        }
        return text;
    }

    std::shared_ptr<const std::string> message;  // copied without throwing, as an exception must be
};

// Makes room for `count` values in `values`, or throws MemoryShortage naming
// `purpose()`, a std::string, when the memory cannot be had or a vector holds
// no such count.
template <typename Value, typename Purpose>
void reserveFor(std::vector<Value>& values, std::uint64_t count, const Purpose& purpose) {
    bool reserved = count <= values.max_size();
    if (reserved) {
        try {
            values.reserve(static_cast<typename std::vector<Value>::size_type>(count));
        } catch (const std::bad_alloc&) {
            reserved = false;
        }
    }
    if (!reserved) {
        constexpr std::uint64_t size = sizeof(Value);
        throw MemoryShortage(purpose(), count > std::numeric_limits<std::uint64_t>::max() / size
                                            ? std::nullopt
                                            : std::optional<std::uint64_t>(count * size));
    }
}

}  // namespace minicasino::lab
