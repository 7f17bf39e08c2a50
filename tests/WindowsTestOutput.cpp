// Linked into the GoogleTest programs of a Windows build. GoogleTest lists
// their tests on standard output, and CMake, reading that list to register
// them, splits it at LF alone; a Windows program's standard output is a text
// stream that ends each line with CR LF. So a test program switches its
// standard output to binary before main runs. The casino's program keeps its
// text stream, whose CR LF the program tests check.

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

[[maybe_unused]] const int previousMode = _setmode(_fileno(stdout), _O_BINARY);

}  // namespace
