#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

// Adds the lab's classes and its runner to the extension module.
void bindLab(pybind11::module_& module);

// A seed from Python as the casino and Chance take it. Python's ints have no
// range: one outside 32 bits raises ValueError rather than wrapping, so that
// two different seeds never give one run.
std::uint32_t checkedSeed(std::int64_t seed);
