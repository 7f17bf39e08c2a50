#pragma once

#include <cstdint>

class MiniCasino;

// A gambler with a bankroll who plays machine A of a casino, one coin a play,
// talking to it only through request and reply texts.
class GamblerAgent {
public:
    // Plays at `casino`, which the agent does not own and which must outlive
    // it, starting from a bankroll of `money` coins. Each call of gamble()
    // makes 6 * `blocks` plays, counted in 64 bits so that every int has its
    // count; a count of zero or less makes none. Nothing is validated.
    GamblerAgent(MiniCasino* casino, int money, int blocks);

    // Makes all plays and returns the bankroll after them. Each play stakes one
    // coin, sends "A" and adds the payout read from the reply. There is no stop
    // at zero: the bankroll may go negative, though it must stay within an
    // int. A second call goes on from the bankroll the first one left.
    int gamble();

private:
    MiniCasino* casino;  // not owned
    std::int64_t plays;  // plays per gamble()
    int money;           // the bankroll in coins
};
