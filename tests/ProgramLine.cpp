// The line that the program tests expect (MINICASINO_PROGRAM_LINE, from
// tests/CMakeLists.txt) is the bankroll that the reference model works out
// for the fixed run: seed 3690, 720 one-coin plays on machine A from 1000
// coins.

#include "ReferenceModel.h"

static_assert(reference::bankrollAfter(3690, 1000, 720) == MINICASINO_PROGRAM_LINE,
              "the program tests expect a line other than the fixed run's bankroll");
