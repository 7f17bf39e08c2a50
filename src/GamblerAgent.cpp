#include "GamblerAgent.h"

#include <sstream>
#include <string>

#include "MiniCasino.h"

GamblerAgent::GamblerAgent(MiniCasino* casino, int money, int blocks)
    : casino(casino), plays(6 * blocks), money(money) {}

int GamblerAgent::gamble() {
    // One stream reads every reply: each play gives it the new text and
    // clears the end-of-input state that the last read left.
    std::istringstream reply;
    for (int i = 0; i < plays; ++i) {
        --money;
        reply.str(casino->play("A"));
        reply.clear();
        int payout = 0;
        reply >> payout;
        money += payout;
    }
    return money;
}
