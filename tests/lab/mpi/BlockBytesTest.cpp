// A block's result as the bytes one rank sends another: back as it was, and
// refused, without reading past the bytes or allocating what they claim,
// when they are cut short or have bytes to spare.
#include "BlockBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace lab = minicasino::lab;

namespace {

// Two runs kept, three bankrolls, a curve of two plays.
lab::BlockResult smallBlock() {
    lab::BlockResult block;
    for (int run = 0; run < 2; ++run) {
        lab::RunResult played;
        played.run = 64 + run;
        played.seed = 3690U + static_cast<std::uint32_t>(run);
        played.playsA = 5 + run;
        played.playsB = 1;
        played.finalBankroll = 1000 - run;
        played.pseudoRegret = 0.25 * run;
        block.runs.push_back(played);
    }
    block.bankrolls = {998, 1003, -7};
    block.pseudoRegret.add(0.5);
    block.pseudoRegret.add(1.75);
    block.curve.resize(2);
    block.curve[0].add(0.125);
    block.curve[1].add(3.0);
    block.curve[1].add(-1.0);
    block.bestMachinePlays = 4321;
    return block;
}

TEST(BlockBytes, GiveBackTheBlockAsItWas) {
    const lab::BlockResult block = smallBlock();
    const std::string bytes = lab::blockBytes(block);
    const lab::BlockResult back = lab::blockFromBytes(bytes);
    ASSERT_EQ(back.runs.size(), 2U);
    EXPECT_EQ(back.runs[1].run, 65);
    EXPECT_EQ(back.runs[1].seed, 3691U);
    EXPECT_EQ(back.runs[1].finalBankroll, 999);
    EXPECT_EQ(back.bankrolls, block.bankrolls);
    EXPECT_EQ(back.pseudoRegret.count(), 2);
    EXPECT_EQ(back.pseudoRegret.mean(), block.pseudoRegret.mean());
    ASSERT_EQ(back.curve.size(), 2U);
    EXPECT_EQ(back.curve[1].mean(), 1.0);
    EXPECT_EQ(back.bestMachinePlays, 4321);
    EXPECT_EQ(lab::blockBytes(back), bytes);
    // An empty block too: no runs kept, no curve.
    EXPECT_EQ(lab::blockBytes(lab::blockFromBytes(lab::blockBytes({}))), lab::blockBytes({}));
}

// What blockFromBytes says of `bytes`; empty if it takes them.
std::string problemWith(const std::string& bytes) {
    try {
        lab::blockFromBytes(bytes);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

TEST(BlockBytes, RefuseBytesCutShortOrWithBytesToSpare) {
    const std::string bytes = lab::blockBytes(smallBlock());
    const std::string cutShort = "a block's result arrived cut short";
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_EQ(problemWith(bytes.substr(0, size)), cutShort) << size << " bytes";
    }
    EXPECT_EQ(problemWith(bytes + '\0'), "a block's result arrived with bytes to spare");
    // Sizes beyond what the bytes could hold are refused before anything is
    // allocated for them.
    std::string huge = bytes;
    const std::uint64_t runs = std::uint64_t{1} << 60;
    std::memcpy(huge.data(), &runs, sizeof runs);
    EXPECT_EQ(problemWith(huge), cutShort);
}

}  // namespace
