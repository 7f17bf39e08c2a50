#pragma once

// Replaces the global operator new and delete of the program that includes
// this header, so that it can count every allocation it makes. Include it in
// exactly one source file of a test program of its own.

#include <cstddef>
#include <cstdlib>
#include <new>
#include <sstream>

namespace allocation {

// Allocations made since the program started.
inline std::size_t count = 0;

// How many allocations one read of an int from a string stream makes, the
// stream already in use, as a play's read of its payout is. None with
// libstdc++ and libc++ on Linux; mingw-w64's libstdc++ is built with strings
// that allocate even when empty, and every such read makes one.
inline std::size_t perIntRead() {
    std::istringstream stream;
    int value = 0;
    stream.str("5");
    stream >> value;
    stream.str("5");
    stream.clear();
    const std::size_t before = count;
    stream >> value;
    return count - before;
}

}  // namespace allocation

void* operator new(std::size_t size) {
    ++allocation::count;
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }

void operator delete(void* block, std::size_t /*size*/) noexcept { std::free(block); }
