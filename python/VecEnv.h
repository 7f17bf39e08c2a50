#pragma once

#include <pybind11/pybind11.h>

// Adds _VecCasino, the engine of minicasino.env.VecCasinoEnv, to the
// extension module: a batch of casinos, each with a generator state of its
// own, reset and stepped together in C++ (see VecEnv.cpp).
void bindVecEnv(pybind11::module_& module);
