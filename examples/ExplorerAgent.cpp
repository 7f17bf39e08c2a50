// An example agent: it plays both machines of a casino whose expectations are
// hidden, through the request texts alone, and prints what it learned about
// each machine.

#include <minicasino/MiniCasino.h>

#include <cstdint>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// What the agent knows of one machine: how often it played it and what it won.
struct Tally {
    int plays = 0;
    std::int64_t won = 0;

    void add(int payout) {
        ++plays;
        won += payout;
    }
    [[nodiscard]] double mean() const { return plays == 0 ? 0.0 : static_cast<double>(won) / plays; }
};

}  // namespace

int main() {
    constexpr int rounds = 20000;
    // Both expectations hidden: the casino draws each from 0.6 to 1.6.
    MiniCasino casino(-1.0, -1.0, 2026U);

    Tally a;
    Tally b;
    std::istringstream reply;
    for (int round = 0; round < rounds; ++round) {
        // "AB" plays both machines at once; the reply is A's payout, a space,
        // B's payout.
        reply.str(casino.play("AB"));
        reply.clear();
        int payoutA = 0;
        int payoutB = 0;
        if (!(reply >> payoutA >> payoutB)) {
            std::cerr << "explorer: unexpected reply\n";
            return 1;
        }
        a.add(payoutA);
        b.add(payoutB);
    }

    std::cout << std::fixed << std::setprecision(3);
    std::cout << "machine A: " << a.plays << " plays, mean payout " << a.mean() << '\n';
    std::cout << "machine B: " << b.plays << " plays, mean payout " << b.mean() << '\n';
    std::cout << "the casino reports expectations " << casino.getexpA() << " and " << casino.getexpB()
              << ": hidden\n";
    return 0;
}
