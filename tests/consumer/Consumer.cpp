// An agent of the consumer's own, beside the library's GamblerAgent, each
// making the program's fixed run at its own casino. Both must print the line
// that minicasino prints.

#include <minicasino/GamblerAgent.h>
#include <minicasino/MiniCasino.h>

#include <iostream>
#include <sstream>

namespace {

// 720 one-coin plays on machine A from 1000 coins, through the texts alone.
int ownAgent(MiniCasino& casino) {
    int money = 1000;
    for (int play = 0; play < 720; ++play) {
        std::istringstream reply(casino.play("A"));
        int payout = 0;
        reply >> payout;
        money += payout - 1;
    }
    return money;
}

}  // namespace

int main() {
    MiniCasino forOwnAgent(1.2, 1.1, 3690U);
    std::cout << "own agent: " << ownAgent(forOwnAgent) << '\n';

    MiniCasino forGambler(1.2, 1.1, 3690U);
    GamblerAgent gambler(&forGambler, 1000, 120);
    std::cout << "GamblerAgent: " << gambler.gamble() << '\n';
    return 0;
}
