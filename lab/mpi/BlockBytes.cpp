/*
 * Flattens a block's result into one string and rebuilds it by raw memory copies. Three element
 * counts lead, so the reader can size its vectors before filling them. Both functions must visit
 * the fields in the same order, as nothing in the bytes marks where one ends.
 */
#include "BlockBytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace minicasino::lab {

std::string blockBytes(const BlockResult& block) {
    // Giving either type a member such as a std::string stops the build here, since its bytes
    // alone could not recreate it.
    static_assert(std::is_trivially_copyable_v<RunResult> && std::is_trivially_copyable_v<RunningStats>);
    std::string bytes;
    const auto put = [&bytes](const void* data, std::size_t size) {
        bytes.append(static_cast<const char*>(data), size);
    };
    const std::array<std::uint64_t, 3> sizes{block.runs.size(), block.bankrolls.size(), block.curve.size()};
    put(sizes.data(), sizeof sizes);
    put(block.runs.data(), block.runs.size() * sizeof(RunResult));
    put(block.bankrolls.data(), block.bankrolls.size() * sizeof(int));
    put(&block.pseudoRegret, sizeof block.pseudoRegret);
    put(block.curve.data(), block.curve.size() * sizeof(RunningStats));
    put(&block.bestMachinePlays, sizeof block.bestMachinePlays);
    return bytes;
}

BlockResult blockFromBytes(std::string_view bytes) {
    BlockResult block;
    std::size_t at = 0;
    const auto take = [&bytes, &at](void* data, std::size_t size) {
        // at never passes bytes.size(), so the subtraction cannot wrap. With 30 bytes and at 24, 6
        // remain and a take of 8 throws before copying.
        if (bytes.size() - at < size) {
            throw std::runtime_error("a block's result arrived cut short");
        }
        std::memcpy(data, bytes.data() + at, size);
        at += size;
    };
    std::array<std::uint64_t, 3> sizes{};
    take(sizes.data(), sizeof sizes);
    // Checked before the resizes, so a corrupt count cannot ask for more elements than there are
    // bytes.
    if (sizes[0] > bytes.size() || sizes[1] > bytes.size() || sizes[2] > bytes.size()) {
        throw std::runtime_error("a block's result arrived cut short");
    }
    // Each size is at most bytes.size(), so it fits a std::size_t.
    block.runs.resize(static_cast<std::size_t>(sizes[0]));
    block.bankrolls.resize(static_cast<std::size_t>(sizes[1]));
    block.curve.resize(static_cast<std::size_t>(sizes[2]));
    take(block.runs.data(), block.runs.size() * sizeof(RunResult));
    take(block.bankrolls.data(), block.bankrolls.size() * sizeof(int));
    take(&block.pseudoRegret, sizeof block.pseudoRegret);
    take(block.curve.data(), block.curve.size() * sizeof(RunningStats));
    take(&block.bestMachinePlays, sizeof block.bestMachinePlays);
    // Leftover bytes mean the counts and the contents disagree.
    if (at != bytes.size()) {
        throw std::runtime_error("a block's result arrived with bytes to spare");
    }
    return block;
}

}  // namespace minicasino::lab
