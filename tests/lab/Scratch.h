#pragma once

#include <filesystem>
#include <string>

#include "ScratchFolder.h"

// A path of its own for one test's files, `name` inside a folder of the test
// process's own (made on first use, removed when the process ends), with
// nothing there yet: test runs at the same time never share a file.
inline std::filesystem::path scratch(const std::string& name) {
    static const ScratchFolder folder("test");
    const std::filesystem::path path = folder.path() / name;
    std::filesystem::remove_all(path);
    return path;
}
