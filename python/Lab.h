#pragma once

#include <pybind11/pybind11.h>

#include <minicasino/lab.h>

#include <cstdint>

// Adds the lab's classes and its runner to the extension module.
void bindLab(pybind11::module_& module);

// A seed from Python as the casino and Chance take it: an int or a numpy
// integer from 0 to 2**32 - 1. Python's ints have no range: one outside 32
// bits raises ValueError rather than wrapping, so that two different seeds
// never give one run; so does a bool, a float or any other object, and the
// message says which seeds are accepted.
std::uint32_t checkedSeed(const pybind11::handle& seed);

// An expectation from Python as the casino takes it: NaN and the infinities
// raise ValueError naming `setting`; any finite value is returned as given.
double checkedExpectation(const char* setting, double expectation);

// The settings that a policy written in Python is made with, as its factory
// takes them: a dict from each key that the policy declares to its value.
pybind11::dict settingsDict(const minicasino::lab::Parameters& parameters);
