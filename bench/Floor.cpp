// The floor for the whole run's cost: a program that only writes one number
// and a line end through the standard output stream, as minicasino does.

#include <iostream>

int main() {
    std::cout << 1036 << '\n' << std::flush;
    return 0;
}
