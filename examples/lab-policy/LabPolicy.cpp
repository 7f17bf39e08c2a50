/*
 * Runs the lab's command line with one more policy, which main passes to runLab as a name, a
 * description and a factory.
 */
#include <minicasino/lab.h>

#include <memory>

namespace lab = minicasino::lab;

// Plays A and B in turn.
class Alternate final : public lab::Policy {
public:
    void start(std::uint32_t /*seed*/) override {}
    lab::Machine choose(const lab::History& seen) override {
        // Even counts give A, so the first play, with 0 seen, is A.
        return seen.plays() % 2 == 0 ? lab::Machine::A : lab::Machine::B;
    }
};

int main(int argc, char** argv) {
    return lab::runLab(argc, argv, {{"alternate", "A and B in turn", [](const lab::Parameters&) {
                                         return std::make_unique<Alternate>();
                                     }}});
}
