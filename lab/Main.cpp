// minicasino-lab: agents against the casino over many seeds, with regret,
// tables and plots. Everything but the streams lives in the lab library.

#include <cstdio>
#include <iostream>
#include <span>

#include "CommandLine.h"

#ifdef _WIN32
#include <io.h>
#define MINICASINO_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define MINICASINO_ISATTY(fd) isatty(fd)
#endif

int main(int argc, char** argv) {
    const bool errIsTerminal = MINICASINO_ISATTY(2) != 0;
    return lab::runLab(std::span<const char* const>(argv, static_cast<std::size_t>(argc)),
                       {std::cout, std::cerr, errIsTerminal});
}
