#pragma once

// Replaces the global operator new and delete of the program that includes
// this header, so that it can count every allocation it makes. Include it in
// exactly one source file of a test program of its own.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace allocation {

// Allocations made since the program started.
inline std::size_t count = 0;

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
