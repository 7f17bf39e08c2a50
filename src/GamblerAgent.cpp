#include "GamblerAgent.h"

#include <locale>
#include <sstream>
#include <string>

#include "MiniCasino.h"

GamblerAgent::GamblerAgent(MiniCasino* casino, int money, int blocks)
    : casino(casino), plays(6 * static_cast<std::int64_t>(blocks)), money(money) {}

int GamblerAgent::gamble() {
    // One stream reads every reply: each play gives it the new text and
    // clears the end-of-input state that the last read left. The classic
    // locale reads a payout as the casino writes it, whatever the global one.
    std::istringstream reply;
    reply.imbue(std::locale::classic());
    for (std::int64_t i = 0; i < plays; ++i) {
        --money;
        reply.str(casino->play("A"));
        reply.clear();
        int payout = 0;
        reply >> payout;
        money += payout;
    }
    return money;
}
