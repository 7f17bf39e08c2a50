// minicasino-lab: agents against the casino over many seeds, with regret,
// tables and plots. Everything lives in the lab library.

#include <minicasino/lab.h>

int main(int argc, char** argv) { return minicasino::lab::runLab("minicasino-lab", argc, argv); }
