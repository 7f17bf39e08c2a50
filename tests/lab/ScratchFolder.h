#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

// A new folder of this process's own under the system's temporary folder,
// removed with everything in it when the object goes. Its name is claimed by
// creating it, which fails if another process already has it, so builds that
// run their tests at the same time never share one.
class ScratchFolder {
public:
    explicit ScratchFolder(std::string_view purpose) {
        std::mt19937_64 names(
            std::random_device{}() ^
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (;;) {
            const std::filesystem::path candidate =
                base / ("minicasino-" + std::string(purpose) + "-" + std::to_string(names()));
            if (std::filesystem::create_directory(candidate)) {
                folder = candidate;
                return;
            }
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ScratchFolder(ScratchFolder&&) = delete;
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    [[nodiscard]] const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};
