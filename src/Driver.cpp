// The program: one fixed run of the gambler at the casino, printing the final
// bankroll. It reads no arguments, environment, files or input.

#include <cstdlib>
#include <iostream>
#include <memory>

#include "GamblerAgent.h"
#include "MiniCasino.h"

int main() {
    const auto casino = std::make_unique<MiniCasino>(1.2, 1.1, 3690U);
    const auto agent = std::make_unique<GamblerAgent>(casino.get(), 1000, 120);
    std::cout << agent->gamble() << '\n' << std::flush;
    // A bankroll that could not be written is not a successful run.
    if (!std::cout) {
        std::cerr << "minicasino: cannot write the bankroll to standard output\n";
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
