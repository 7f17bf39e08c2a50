/*
 * Finds a built-in policy by its exact name for the tests, and throws when none matches, so a
 * misspelt name ends the test.
 */
#pragma once

#include <minicasino/lab.h>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lab = minicasino::lab;

// The built-in policy named `name`.
inline const lab::PolicyEntry& builtIn(std::string_view name) {
    for (const lab::PolicyEntry& entry : lab::builtInPolicies()) {
        if (entry.name == name) {
            return entry;
        }
    }
    throw std::invalid_argument("no built-in policy " + std::string(name));
}
