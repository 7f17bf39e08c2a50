// An agent of one's own: it plays both machines of a casino whose
// expectations are hidden, through the request texts alone, and prints what
// each machine paid.

#include <minicasino/MiniCasino.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

int main() {
    MiniCasino casino(-1.0, -1.0, 2026U);  // both expectations hidden: drawn from 0.6 to 1.6
    int wonA = 0;
    int wonB = 0;
    for (int round = 0; round < 20000; ++round) {
        std::istringstream reply(casino.play("AB"));  // A's payout, a space, B's payout
        int a = 0;
        int b = 0;
        if (!(reply >> a >> b)) {
            std::cerr << "explorer: unexpected reply\n";
            return 1;
        }
        wonA += a;
        wonB += b;
    }
    std::cout << "20000 plays each: machine A paid " << wonA << " coins, machine B " << wonB << '\n'
              << std::flush;
    // A line that could not be written is not a successful run.
    if (!std::cout) {
        std::cerr << "explorer: cannot write to standard output\n";
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
