#pragma once

#include <pybind11/pybind11.h>

#include <minicasino/lab.h>

#include <string>

// Adds BatchChance, the chance of many runs at once, to the extension module.
void bindBatch(pybind11::module_& module);

// The entry of a policy written in Python for a batch of runs, made while the
// GIL is held: `factory(settings)`, given the policy's settings as
// settingsDict gives them, returns a minicasino.lab.BatchPolicy, which the lab
// starts with the seeds of each block of runs and asks for the next machine
// of every run of the block at once, taking the GIL for each call. The
// factory is kept alive by the caller for the whole run.
minicasino::lab::PolicyEntry pythonBatchEntry(const std::string& name, const pybind11::handle& factory);
