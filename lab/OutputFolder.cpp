#include "OutputFolder.h"

#include <atomic>
#include <cerrno>
#include <locale>
#include <stdexcept>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace minicasino::lab {
namespace {

namespace fs = std::filesystem;

// errno as an error code, or an unspecified I/O error where a stream failed
// without setting it.
std::error_code lastError() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

#ifdef _WIN32
class WindowsLock final : public FileLock {
public:
    explicit WindowsLock(HANDLE handle) : handle(handle) {}
    WindowsLock(const WindowsLock&) = delete;
    WindowsLock& operator=(const WindowsLock&) = delete;
    WindowsLock(WindowsLock&&) = delete;
    WindowsLock& operator=(WindowsLock&&) = delete;
    // Closing the handle releases its lock.
    ~WindowsLock() override { CloseHandle(handle); }

private:
    HANDLE handle;
};

int processId() { return _getpid(); }
#else
class PosixLock final : public FileLock {
public:
    explicit PosixLock(int descriptor) : descriptor(descriptor) {}
    PosixLock(const PosixLock&) = delete;
    PosixLock& operator=(const PosixLock&) = delete;
    PosixLock(PosixLock&&) = delete;
    PosixLock& operator=(PosixLock&&) = delete;
    // Closing the only descriptor of the open file releases its lock.
    ~PosixLock() override { ::close(descriptor); }

private:
    int descriptor;
};

int processId() { return static_cast<int>(::getpid()); }
#endif

class RealFileSystem final : public FileOperations {
public:
    std::error_code makeFolders(const fs::path& folder) override {
        std::error_code error;
        fs::create_directories(folder, error);
        if (!error && !fs::is_directory(folder, error) && !error) {
            error = std::make_error_code(std::errc::not_a_directory);
        }
        return error;
    }

    std::error_code makeFolder(const fs::path& folder) override {
        std::error_code error;
        if (!fs::create_directory(folder, error) && !error) {
            error = std::make_error_code(std::errc::file_exists);
        }
        return error;
    }

    std::error_code open(std::ofstream& stream, const fs::path& file) override {
        stream.imbue(std::locale::classic());
        errno = 0;
        stream.open(file, std::ios::binary | std::ios::trunc);
        return stream ? std::error_code() : lastError();
    }

    std::error_code close(std::ofstream& stream) override {
        errno = 0;
        const bool written = !stream.fail();
        stream.close();
        return written && !stream.fail() ? std::error_code() : lastError();
    }

    std::error_code rename(const fs::path& from, const fs::path& to) override {
        std::error_code error;
        fs::rename(from, to, error);
        return error;
    }

    std::error_code remove(const fs::path& path) override {
        std::error_code error;
        fs::remove_all(path, error);
        return error;
    }

    std::error_code lock(const fs::path& file, std::unique_ptr<FileLock>& held) override {
#ifdef _WIN32
        HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return {static_cast<int>(GetLastError()), std::system_category()};
        }
        OVERLAPPED whole{};
        if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole) == 0) {
            const DWORD error = GetLastError();
            CloseHandle(handle);
            if (error == ERROR_LOCK_VIOLATION) {
                return std::make_error_code(std::errc::resource_unavailable_try_again);
            }
            return {static_cast<int>(error), std::system_category()};
        }
        held = std::make_unique<WindowsLock>(handle);
#else
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open(2) takes the mode as a variadic argument.
        const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0) {
            return lastError();
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(descriptor);
            if (error == EWOULDBLOCK) {
                return std::make_error_code(std::errc::resource_unavailable_try_again);
            }
            return {error, std::generic_category()};
        }
        held = std::make_unique<PosixLock>(descriptor);
#endif
        return {};
    }
};

// The folder's absolute path without a trailing separator, through any
// symbolic link, so that the folder beside it is on the same file system.
fs::path resolved(const fs::path& folder) {
    std::error_code error;
    fs::path path = fs::canonical(folder, error);
    if (error) {
        path = fs::absolute(folder, error).lexically_normal();
    }
    if (!path.has_filename() && path.has_parent_path() && path.parent_path() != path) {
        path = path.parent_path();
    }
    return path;
}

}  // namespace

FileOperations& fileSystem() {
    static RealFileSystem real;
    return real;
}

OutputFolder::OutputFolder(fs::path folder, FileOperations& files) : files(files), folder(std::move(folder)) {
    if (const std::error_code error = files.makeFolders(this->folder)) {
        throw std::runtime_error("cannot make the folder " + this->folder.string() + ": " + error.message());
    }
    target = resolved(this->folder);
    if (const std::error_code error = files.lock(target / lockFileName, lock)) {
        if (error == std::errc::resource_unavailable_try_again) {
            throw std::runtime_error("the folder " + this->folder.string() +
                                     " is being written by another minicasino-lab; it was left as it is");
        }
        throw std::runtime_error("cannot lock the folder " + this->folder.string() + ": " + error.message());
    }
    // A name no other writer uses: the lock keeps out other labs in this
    // folder, the process id and the count other writers of the parent, and
    // a folder left by a process that ended is stepped over.
    static std::atomic<int> made{0};
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on a
    // text put before a std::string with operator+.
    std::string base = ".";
    base += target.filename().string();
    base += ".writing-" + std::to_string(processId()) + "-";
    for (;;) {
        staging = target.parent_path() / (base + std::to_string(made++));
        const std::error_code error = files.makeFolder(staging);
        if (!error) {
            break;
        }
        if (error != std::errc::file_exists) {
            throw std::runtime_error("cannot write into the folder " + this->folder.string() + ": " +
                                     error.message());
        }
    }
}

OutputFolder::~OutputFolder() { discard(); }

std::runtime_error OutputFolder::failure(const std::string& name, std::error_code error) const {
    return std::runtime_error("cannot write " + (folder / name).string() + ": " + error.message());
}

std::ofstream& OutputFolder::open(const std::string& name) {
    auto file = std::make_unique<File>();
    file->name = name;
    if (const std::error_code error = files.open(file->stream, staging / name)) {
        throw failure(name, error);
    }
    opened.push_back(std::move(file));
    return opened.back()->stream;
}

void OutputFolder::commit() {
    for (const auto& file : opened) {
        if (const std::error_code error = files.close(file->stream)) {
            const std::string name = file->name;
            discard();
            throw failure(name, error);
        }
    }
    moveIn();
    discard();
}

void OutputFolder::moveIn() {
    // The earlier files of the same names wait in a folder inside the fresh
    // one until every new file is in.
    const fs::path aside = staging / "earlier";
    if (const std::error_code error = files.makeFolder(aside)) {
        const std::string name = opened.front()->name;
        discard();
        throw failure(name, error);
    }
    std::vector<std::string> movedAside;
    std::vector<std::string> movedIn;
    // Undoes what was moved; false if anything could not be put back.
    const auto restore = [&]() {
        bool whole = true;
        for (const std::string& name : movedIn) {
            whole = !files.remove(target / name) && whole;
        }
        for (const std::string& name : movedAside) {
            whole = !files.rename(aside / name, target / name) && whole;
        }
        return whole;
    };
    const auto fail = [&](const std::string& file, std::error_code error) {
        // A copy: discard() destroys the file that `file` belongs to.
        const std::string name = file;  // NOLINT(performance-unnecessary-copy-initialization)
        if (restore()) {
            discard();
            throw failure(name, error);
        }
        // The earlier files are kept where they are rather than lost.
        opened.clear();
        staging.clear();
        lock.reset();
        throw std::runtime_error(std::string(failure(name, error).what()) +
                                 "; the folder's earlier files could not all be put back and are in " +
                                 aside.string());
    };
    for (const auto& file : opened) {
        // Asked first: a failed rename does not say why on every platform
        // (libstdc++ on Windows gives EIO for a missing file).
        std::error_code missing;
        if (fs::symlink_status(target / file->name, missing).type() == fs::file_type::not_found) {
            continue;
        }
        const std::error_code error = files.rename(target / file->name, aside / file->name);
        if (!error) {
            movedAside.push_back(file->name);
        } else if (error != std::errc::no_such_file_or_directory) {
            fail(file->name, error);
        }
    }
    for (const auto& file : opened) {
        if (const std::error_code error = files.rename(staging / file->name, target / file->name)) {
            fail(file->name, error);
        }
        movedIn.push_back(file->name);
    }
}

void OutputFolder::discard() noexcept {
    for (const auto& file : opened) {
        file->stream.close();
    }
    opened.clear();
    if (!staging.empty()) {
        files.remove(staging);
        staging.clear();
    }
    lock.reset();
}

}  // namespace minicasino::lab
