#include "GamblerAgent.h"

#include <sstream>
#include <string>

#include "MiniCasino.h"

GamblerAgent::GamblerAgent(MiniCasino* casino, int money, int blocks)
    : casino(casino), plays(6 * blocks), money(money) {}

int GamblerAgent::gamble() {
    for (int i = 0; i < plays; ++i) {
        --money;
        std::istringstream reply(casino->play("A"));
        int payout = 0;
        reply >> payout;
        money += payout;
    }
    return money;
}
