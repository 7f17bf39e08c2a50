#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define MINICASINO_PROCESS_ID() _getpid()
#else
#include <unistd.h>
#define MINICASINO_PROCESS_ID() getpid()
#endif

// Folders for a test's files inside one folder of the test process's own,
// made on first use under the temporary directory with a name no other
// process has, and removed with everything in it when the process ends: test
// runs on one machine at the same time never share a file.

namespace testing_scratch {

class ProcessFolder {
public:
    ProcessFolder() {
        std::random_device entropy;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path();
        for (;;) {
            path = temporary / ("minicasino-test-" + std::to_string(MINICASINO_PROCESS_ID()) + "-" +
                                std::to_string(entropy()));
            // create_directory says false when the name is taken already.
            if (std::filesystem::create_directory(path)) {
                break;
            }
        }
    }
    ProcessFolder(const ProcessFolder&) = delete;
    ProcessFolder& operator=(const ProcessFolder&) = delete;
    ProcessFolder(ProcessFolder&&) = delete;
    ProcessFolder& operator=(ProcessFolder&&) = delete;
    ~ProcessFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    std::filesystem::path path;
};

// The process's own folder.
inline const std::filesystem::path& processFolder() {
    static const ProcessFolder folder;
    return folder.path;
}

}  // namespace testing_scratch

// A path of its own for one test's files, `name` inside the process's folder,
// with nothing there yet.
inline std::filesystem::path scratch(const std::string& name) {
    const std::filesystem::path path = testing_scratch::processFolder() / name;
    std::filesystem::remove_all(path);
    return path;
}
