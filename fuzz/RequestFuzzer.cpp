// Feeds each input, as raw bytes, as the request to a fresh casino, and aborts
// unless the reply fits the request and the request took exactly its number
// of draws from the generator.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "MiniCasino.h"
#include "PlatformRandom.h"

namespace {

constexpr std::uint32_t seed = 3690;

void require(bool holds, const char* what) {
    if (!holds) {
        std::fputs(what, stderr);
        std::fputc('\n', stderr);
        std::abort();
    }
}

bool isPayout(std::string_view text) { return text == "0" || text == "1" || text == "5" || text == "100"; }

// The first draws after `seed`: the next draw after a request shows how many
// it took.
const std::array<double, 3>& firstDraws() {
    static const std::array<double, 3> draws = [] {
        platform::srand(seed);
        std::array<double, 3> first{};
        for (double& draw : first) {
            draw = randDouble();
        }
        return first;
    }();
    return draws;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    const auto& draws = firstDraws();
    require(draws[0] != draws[1] && draws[0] != draws[2] && draws[1] != draws[2],
            "the seed's first draws must differ to tell draw counts apart");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string request(reinterpret_cast<const char*>(data), size);
    MiniCasino casino(1.2, 1.1, seed);
    const std::string reply = casino.play(request);
    const double nextDraw = randDouble();

    if (request == "NO") {
        require(reply.empty(), "\"NO\" must get the empty reply");
        require(nextDraw == firstDraws()[0], "\"NO\" must take no draw");
    } else if (request == "A" || request == "B") {
        require(isPayout(reply), "\"A\" and \"B\" must get one payout");
        require(nextDraw == firstDraws()[1], "\"A\" and \"B\" must take one draw");
    } else if (request == "AB") {
        const std::size_t space = reply.find(' ');
        require(space != std::string::npos && isPayout(std::string_view(reply).substr(0, space)) &&
                    isPayout(std::string_view(reply).substr(space + 1)),
                "\"AB\" must get two payouts separated by one space");
        require(nextDraw == firstDraws()[2], "\"AB\" must take two draws");
    } else {
        require(reply == "ERROR", "an unknown request must get \"ERROR\"");
        require(nextDraw == firstDraws()[0], "an unknown request must take no draw");
    }
    return 0;
}
