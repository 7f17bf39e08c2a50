// The floor for the whole run's cost: a program that only writes one number
// and a line end through the standard output stream, and checks that they
// were written, as minicasino does.

#include <cstdlib>
#include <iostream>

int main() {
    std::cout << 1036 << '\n' << std::flush;
    if (!std::cout) {
        std::cerr << "minicasino_floor: cannot write to standard output\n";
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
