#include "output/OutputFolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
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
#include <sys/stat.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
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

#endif

#ifdef _WIN32
int processId() { return _getpid(); }
#else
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

    std::error_code sync(const fs::path& path) override {
#ifdef _WIN32
        // Windows flushes files, not folders, and a rename there is written
        // through by the file system's own log.
        std::error_code error;
        if (fs::is_directory(path, error)) {
            return {};
        }
        HANDLE handle =
            CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return {static_cast<int>(GetLastError()), std::system_category()};
        }
        const bool flushed = FlushFileBuffers(handle) != 0;
        const DWORD code = GetLastError();
        CloseHandle(handle);
        return flushed ? std::error_code() : std::error_code(static_cast<int>(code), std::system_category());
#else
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
        if (descriptor < 0) {
            return lastError();
        }
        const int synced = ::fsync(descriptor);
        const int error = errno;
        ::close(descriptor);
        // A file system that cannot flush a folder says EINVAL: nothing to do.
        return synced == 0 || error == EINVAL ? std::error_code()
                                              : std::error_code(error, std::generic_category());
#endif
    }

    std::error_code rename(const fs::path& from, const fs::path& to) override {
        std::error_code error;
        fs::rename(from, to, error);
        return error;
    }

    std::error_code exchange(const fs::path& first, const fs::path& second) override {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
        if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) {
            return lastError();
        }
        return {};
#else
        static_cast<void>(first);
        static_cast<void>(second);
        return std::make_error_code(std::errc::operation_not_supported);
#endif
    }

    std::error_code link(const fs::path& from, const fs::path& to) override {
#ifdef _WIN32
        std::error_code error;
        fs::create_hard_link(from, to, error);
        return error;
#else
        return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0 ? std::error_code()
                                                                              : lastError();
#endif
    }

    std::error_code matchFolder(const fs::path& like, const fs::path& folder) override {
#if defined(__linux__)
        struct stat wanted {};
        if (::lstat(like.c_str(), &wanted) != 0) {
            return lastError();
        }
        const ssize_t attributes = ::llistxattr(like.c_str(), nullptr, 0);
        if (attributes != 0) {
            return std::make_error_code(std::errc::operation_not_supported);
        }
        struct stat made {};
        if (::lstat(folder.c_str(), &made) != 0) {
            return lastError();
        }
        if ((made.st_uid != wanted.st_uid || made.st_gid != wanted.st_gid) &&
            ::lchown(folder.c_str(), wanted.st_uid, wanted.st_gid) != 0) {
            return std::make_error_code(std::errc::operation_not_supported);
        }
        return ::chmod(folder.c_str(), wanted.st_mode & 07777) == 0 ? std::error_code() : lastError();
#else
        static_cast<void>(like);
        static_cast<void>(folder);
        return std::make_error_code(std::errc::operation_not_supported);
#endif
    }

    std::error_code remove(const fs::path& path) override {
        std::error_code error;
        fs::remove_all(path, error);
        return error;
    }

    std::error_code lock(const fs::path& file, std::unique_ptr<FileLock>& held) override {
#ifdef _WIN32
        std::error_code linked;
        if (fs::is_symlink(fs::symlink_status(file, linked))) {
            return std::make_error_code(std::errc::too_many_symbolic_link_levels);
        }
        HANDLE handle =
            CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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
        // Never through a symbolic link (O_NOFOLLOW), and never a device or
        // a pipe that another user put there (O_NONBLOCK, then checked).
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open(2) takes the mode as a variadic argument.
        const int descriptor =
            ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0644);
        if (descriptor < 0) {
            return errno == ELOOP ? std::make_error_code(std::errc::too_many_symbolic_link_levels)
                                  : lastError();
        }
        struct stat opened {};
        if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(descriptor);
            return std::make_error_code(std::errc::invalid_argument);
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

    std::error_code status(const fs::path& path, PathStatus& status) override {
        status = PathStatus{};
#ifdef _WIN32
        std::error_code error;
        const fs::file_status found = fs::symlink_status(path, error);
        if (error && found.type() != fs::file_type::not_found) {
            return error;
        }
        switch (found.type()) {
            case fs::file_type::not_found:
                status.type = PathStatus::Type::missing;
                break;
            case fs::file_type::regular:
                status.type = PathStatus::Type::file;
                break;
            case fs::file_type::directory:
                status.type = PathStatus::Type::folder;
                break;
            case fs::file_type::symlink:
                status.type = PathStatus::Type::link;
                break;
            default:
                status.type = PathStatus::Type::other;
                break;
        }
#else
        struct stat found {};
        if (::lstat(path.c_str(), &found) != 0) {
            if (errno == ENOENT) {
                return {};
            }
            return lastError();
        }
        status.type = S_ISREG(found.st_mode)   ? PathStatus::Type::file
                      : S_ISDIR(found.st_mode) ? PathStatus::Type::folder
                      : S_ISLNK(found.st_mode) ? PathStatus::Type::link
                                               : PathStatus::Type::other;
        status.owner = static_cast<std::uint32_t>(found.st_uid);
        status.sharedSticky =
            S_ISDIR(found.st_mode) && (found.st_mode & S_ISVTX) != 0 && (found.st_mode & S_IWOTH) != 0;
#endif
        return {};
    }

    std::error_code readLink(const fs::path& link, fs::path& target) override {
        std::error_code error;
        target = fs::read_symlink(link, error);
        return error;
    }

    std::uint32_t user() override {
#ifdef _WIN32
        return 0;
#else
        return static_cast<std::uint32_t>(::geteuid());
#endif
    }
};

// The folder's absolute path without a trailing separator, through any
// symbolic link, so that every name the lab makes in it is on its file system.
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
    checkPath();
    if (const std::error_code error = files.makeFolders(this->folder)) {
        throw std::runtime_error("cannot make the folder " + this->folder.string() + ": " + error.message());
    }
    target = resolved(this->folder);
    staging = target / stagingName;
    if (const std::error_code error = files.lock(target / lockFileName, lock)) {
        if (error == std::errc::resource_unavailable_try_again) {
            throw std::runtime_error("the folder " + this->folder.string() +
                                     " is being written by another minicasino-lab; it was left as it is");
        }
        if (error == std::errc::too_many_symbolic_link_levels) {
            throw std::runtime_error(
                "the lock file " + (this->folder / lockFileName).string() +
                " is a symbolic link, which the lab never follows; it was left as it is");
        }
        if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
            throw std::runtime_error("the folder " + this->folder.string() +
                                     " cannot be written into: this user may not make files in it");
        }
        throw std::runtime_error("cannot lock the folder " + this->folder.string() + ": " + error.message());
    }
    // Whatever is here of ours was left by a run that no longer holds the
    // lock: it was killed.
    recover();
    if (const std::error_code error = files.makeFolder(staging)) {
        throw std::runtime_error("cannot write into the folder " + this->folder.string() + ": " +
                                 error.message());
    }
}

OutputFolder::~OutputFolder() { discard(); }

void OutputFolder::checkPath() {
    // Follows the path as the kernel does, one name at a time, and refuses a
    // symbolic link in a folder that every user may write into, whose sticky
    // bit is set, unless it belongs to this user or to the folder's owner.
    std::error_code error;
    const fs::path absolute = fs::absolute(folder, error);
    if (error) {
        return;  // makeFolders says what is wrong
    }
    const fs::path given = absolute.relative_path();
    std::deque<fs::path> names(given.begin(), given.end());
    fs::path reached = absolute.root_path();
    int links = 0;
    while (!names.empty()) {
        const fs::path name = names.front();
        names.pop_front();
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            reached = reached.parent_path();
            continue;
        }
        const fs::path next = reached / name;
        PathStatus found;
        if (files.status(next, found) || found.type == PathStatus::Type::missing) {
            break;  // the rest is made by makeFolders, or it says what is wrong
        }
        if (found.type != PathStatus::Type::link) {
            reached = next;
            continue;
        }
        PathStatus parent;
        if (!files.status(reached, parent) && parent.sharedSticky && found.owner != files.user() &&
            found.owner != parent.owner) {
            throw std::runtime_error("the folder " + folder.string() +
                                     " is reached through the symbolic link " + next.string() +
                                     ", which another user made in a folder that every user may write into; "
                                     "the lab does not follow it");
        }
        fs::path pointed;
        if (files.readLink(next, pointed) || ++links > 40) {
            break;
        }
        const fs::path relative = pointed.relative_path();
        const std::vector<fs::path> ahead(relative.begin(), relative.end());
        names.insert(names.begin(), ahead.begin(), ahead.end());
        if (pointed.is_absolute()) {
            reached = pointed.root_path();
        }
    }
    // A link that leads nowhere is not made into a folder: it is most
    // likely a mistake, and create_directories would only say "File exists".
    PathStatus asGiven;
    std::error_code missing;
    fs::path pointed;
    if (!files.status(folder, asGiven) && asGiven.type == PathStatus::Type::link &&
        fs::status(folder, missing).type() == fs::file_type::not_found && !files.readLink(folder, pointed)) {
        throw std::runtime_error("the folder " + folder.string() + " is a symbolic link to " +
                                 pointed.string() + ", which does not exist");
    }
}

std::runtime_error OutputFolder::failure(const std::string& name, std::error_code error) const {
    return std::runtime_error("cannot write " + (folder / name).string() + ": " + error.message());
}

namespace {

constexpr const char* recordHeading = "minicasino-lab commit 1";

// A plain name of a file in the folder, as a record may hold it.
bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.front() != '.';
}

// The names of a commit's new files as its record lists them; false for a
// file that is no such record.
bool readRecord(const fs::path& record, std::vector<std::string>& names) {
    std::ifstream file(record, std::ios::binary);
    std::string line;
    if (!std::getline(file, line) || line != recordHeading) {
        return false;
    }
    while (std::getline(file, line)) {
        if (!plainName(line)) {
            return false;
        }
        names.push_back(line);
    }
    return file.eof();
}

// The name that an exchange record holds: a folder beside, named so that
// nothing else is taken for it. False for a file that is no such record.
bool readExchange(const fs::path& record, std::string& name) {
    std::ifstream file(record, std::ios::binary);
    const std::string prefix = std::string(exchangeName) + "-";
    return std::getline(file, name) && name.rfind(prefix, 0) == 0 && name.size() > prefix.size() &&
           name.find_first_of("/\\") == std::string::npos && file.peek() == std::ifstream::traits_type::eof();
}

// The experiment's files and `names`, each once.
std::vector<std::string> ownedNames(const std::vector<std::string>& names) {
    std::vector<std::string> owned(experimentFiles.begin(), experimentFiles.end());
    for (const std::string& name : names) {
        if (std::find(owned.begin(), owned.end(), name) == owned.end()) {
            owned.push_back(name);
        }
    }
    return owned;
}

}  // namespace

void OutputFolder::removeExchangeLeft() {
    // An exchange cut short: the folder beside that its record names holds
    // the earlier experiment or the unfinished new one, never the one in
    // place, and goes. Its name is the killed process's own (its id and the
    // time), so no other process uses it.
    for (const fs::path& exchangeRecord : {target / exchangeName, staging / exchangeName}) {
        std::string name;
        PathStatus found;
        if (readExchange(exchangeRecord, name) && !files.status(target.parent_path() / name, found) &&
            found.type == PathStatus::Type::folder) {
            if (const std::error_code error = files.remove(target.parent_path() / name)) {
                throw std::runtime_error("cannot remove what a killed minicasino-lab left beside " +
                                         folder.string() + ": " + error.message());
            }
        }
    }
    if (const std::error_code error = files.remove(target / exchangeName)) {
        throw std::runtime_error("cannot remove what a killed minicasino-lab left in " + folder.string() +
                                 ": " + error.message());
    }
}

void OutputFolder::rollForward(const std::vector<std::string>& names) {
    const auto failed = [this](std::error_code error) {
        return std::runtime_error("cannot complete the commit that a killed minicasino-lab left in " +
                                  folder.string() + ": " + error.message());
    };
    for (const std::string& name : ownedNames(names)) {
        PathStatus waiting;
        std::error_code error;
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            error = files.remove(target / name);
        } else if (!files.status(staging / name, waiting) && waiting.type == PathStatus::Type::file) {
            error = files.rename(staging / name, target / name);
        }
        if (error) {
            throw failed(error);
        }
    }
    if (const std::error_code error = files.sync(target)) {
        throw failed(error);
    }
}

void OutputFolder::recover() {
    removeExchangeLeft();
    const fs::path record = target / recordName;
    PathStatus found;
    std::vector<std::string> names;
    if (!files.status(record, found) && found.type == PathStatus::Type::file && readRecord(record, names)) {
        // The new files were whole and flushed before the record was
        // written: the commit goes on from where it stopped.
        rollForward(names);
    }
    // The record first: without it, what is left is never completed.
    std::error_code error = files.remove(record);
    if (!error) {
        error = files.remove(target / newRecordName);
    }
    if (!error) {
        error = files.remove(staging);
    }
    if (error) {
        throw std::runtime_error("cannot remove what a killed minicasino-lab left in " + folder.string() +
                                 ": " + error.message());
    }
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
    try {
        for (const auto& file : opened) {
            std::error_code error = files.close(file->stream);
            if (!error) {
                error = files.sync(staging / file->name);
            }
            if (error) {
                throw failure(file->name, error);
            }
        }
        if (const std::error_code error = files.sync(staging)) {
            throw std::runtime_error("cannot write into the folder " + folder.string() + ": " +
                                     error.message());
        }
        // cppcheck, which does not define __linux__, takes exchangeIn for
        // the other platforms' function that always declines.
        // cppcheck-suppress knownConditionTrueFalse
        if (!exchangeIn()) {
            writeRecord();
            moveIn();
        }
    } catch (const std::runtime_error&) {
        discard();
        throw;
    }
    discard();
}

namespace {

// True for the names that the lab keeps in a folder besides the experiment.
bool labsOwn(const std::string& name) { return name.rfind(".minicasino-lab.", 0) == 0; }

// The names in `folder` other than `owned` and the lab's own but the lock,
// into `others`: false if it cannot be listed or holds a folder.
bool otherFiles(FileOperations& files, const fs::path& folder, const std::vector<std::string>& owned,
                std::vector<std::string>& others) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (std::find(owned.begin(), owned.end(), name) != owned.end() ||
            (labsOwn(name) && name != lockFileName)) {
            continue;
        }
        PathStatus found;
        if (files.status(entry->path(), found) || found.type == PathStatus::Type::folder) {
            return false;
        }
        others.push_back(name);
    }
    return !error;
}

}  // namespace

fs::path OutputFolder::makeBeside() {
    // A name of this process's own beside the folder (its id, the time and a
    // count), written first into the staging folder, where the next run
    // looks if this one is killed.
    static int made = 0;
    for (;;) {
        const std::string name = std::string(exchangeName) + "-" + std::to_string(processId()) + "-" +
                                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                                 "-" + std::to_string(made++);
        std::ofstream record;
        if (files.open(record, staging / exchangeName)) {
            return {};
        }
        record << name << '\n';
        if (files.close(record) || files.sync(staging / exchangeName) || files.sync(staging)) {
            return {};
        }
        const std::error_code error = files.makeFolder(target.parent_path() / name);
        if (!error) {
            return target.parent_path() / name;
        }
        if (error != std::errc::file_exists) {
            return {};
        }
    }
}

bool OutputFolder::undoExchange(const fs::path& beside, const std::vector<std::string>& movedIn) {
    bool back = true;
    for (const std::string& name : movedIn) {
        back = !files.rename(beside / name, staging / name) && back;
    }
    // Kept in mind until it is gone, so that discard() tries again.
    if (!beside.empty() && files.remove(beside)) {
        leftBeside = beside;
    }
    files.remove(staging / exchangeName);
    files.sync(staging);
    if (!back) {
        throw std::runtime_error("cannot write into the folder " + folder.string() +
                                 ": its new files could not be taken back after a failed exchange");
    }
    return false;
}

bool OutputFolder::exchangeIn() {
    // The whole folder is exchanged with one built beside it: the new files,
    // and a second name (a hard link) of every other file in the folder, the
    // lock's included, so that those stay the same files. Not for a folder
    // that holds a folder of the user's, nor for the working folder, which a
    // shell would keep: those take the record's way. Every step before the
    // exchange is undone on a failure, and the record's way is taken.
#ifndef __linux__
    return false;  // only Linux exchanges two folders
#endif
    std::error_code error;
    std::vector<std::string> names(opened.size());
    std::transform(opened.begin(), opened.end(), names.begin(), [](const auto& file) { return file->name; });
    const std::vector<std::string> owned = ownedNames(names);
    std::vector<std::string> others;
    if (fs::equivalent(fs::current_path(error), target, error) || target.parent_path() == target ||
        !otherFiles(files, target, owned, others)) {
        return false;
    }
    const fs::path beside = makeBeside();
    std::vector<std::string> movedIn;
    if (beside.empty() || files.link(staging / exchangeName, beside / exchangeName)) {
        return undoExchange(beside, movedIn);
    }
    if (std::any_of(others.begin(), others.end(), [&](const std::string& name) {
            return static_cast<bool>(files.link(target / name, beside / name));
        })) {
        return undoExchange(beside, movedIn);
    }
    for (const std::string& name : names) {
        if (files.rename(staging / name, beside / name)) {
            return undoExchange(beside, movedIn);
        }
        movedIn.push_back(name);
    }
    if (files.matchFolder(target, beside) || files.sync(beside) || files.exchange(target, beside)) {
        return undoExchange(beside, movedIn);
    }
    // The new experiment is in place. What follows only tidies; a run
    // killed meanwhile leaves what the next one removes.
    files.sync(target.parent_path());
    // A file that the user made in the folder while it was being exchanged
    // is moved across rather than removed with the earlier experiment.
    std::vector<std::string> madeMeanwhile;
    otherFiles(files, beside, owned, madeMeanwhile);
    for (const std::string& name : madeMeanwhile) {
        PathStatus found;
        if (!files.status(target / name, found) && found.type == PathStatus::Type::missing) {
            files.rename(beside / name, target / name);
        }
    }
    if (!files.remove(beside)) {
        files.remove(target / exchangeName);
    }
    files.sync(target);
    return true;
}

void OutputFolder::writeRecord() {
    const fs::path written = target / newRecordName;
    const auto fail = [&](std::error_code error) {
        files.remove(written);
        return std::runtime_error("cannot write into the folder " + folder.string() + ": " + error.message());
    };
    std::ofstream record;
    if (const std::error_code error = files.open(record, written)) {
        throw fail(error);
    }
    record << recordHeading << '\n';
    for (const auto& file : opened) {
        record << file->name << '\n';
    }
    if (const std::error_code error = files.close(record)) {
        throw fail(error);
    }
    if (const std::error_code error = files.sync(written)) {
        throw fail(error);
    }
    if (const std::error_code error = files.rename(written, target / recordName)) {
        throw fail(error);
    }
    recorded = true;
    if (const std::error_code error = files.sync(target)) {
        throw fail(error);
    }
}

void OutputFolder::moveIn() {
    // The earlier experiment's files wait in a folder inside the staging
    // one until every new file is in, and are removed with it. Every step
    // leaves what the record lets the next run complete: a new file is
    // either in the staging folder or in place.
    const fs::path aside = staging / "earlier";
    if (const std::error_code error = files.makeFolder(aside)) {
        throw failure(opened.front()->name, error);
    }
    std::vector<std::string> names(opened.size());
    std::transform(opened.begin(), opened.end(), names.begin(), [](const auto& file) { return file->name; });
    std::vector<std::string> movedAside;
    std::vector<std::string> movedIn;
    // Undoes what was moved; false if anything could not be put back.
    const auto restore = [&]() {
        bool whole = true;
        for (const std::string& name : movedIn) {
            whole = !files.rename(target / name, staging / name) && whole;
        }
        for (const std::string& name : movedAside) {
            whole = !files.rename(aside / name, target / name) && whole;
        }
        return whole;
    };
    const auto fail = [&](const std::string& name, std::error_code error) {
        if (restore()) {
            // The earlier experiment is back: the record goes before
            // anything else, so that no later run completes this commit.
            if (!files.remove(target / recordName)) {
                recorded = false;
                files.sync(target);
            }
            throw failure(name, error);
        }
        // The next run on the folder completes this commit from the record;
        // until then the earlier files are kept where they are.
        opened.clear();
        staging.clear();
        recorded = false;
        lock.reset();
        throw std::runtime_error(std::string(failure(name, error).what()) +
                                 "; the folder's earlier files could not all be put back and are in " +
                                 aside.string() + " until the next run on " + folder.string() +
                                 " completes the new experiment");
    };
    for (const std::string& name : ownedNames(names)) {
        // Asked first: a failed rename does not say why on every platform
        // (libstdc++ on Windows gives EIO for a missing file).
        PathStatus found;
        if (!files.status(target / name, found) && found.type == PathStatus::Type::missing) {
            continue;
        }
        const std::error_code error = files.rename(target / name, aside / name);
        if (!error) {
            movedAside.push_back(name);
        } else if (error != std::errc::no_such_file_or_directory) {
            fail(name, error);
        }
    }
    for (const std::string& name : names) {
        if (const std::error_code error = files.rename(staging / name, target / name)) {
            fail(name, error);
        }
        movedIn.push_back(name);
    }
    if (const std::error_code error = files.sync(target)) {
        fail(names.front(), error);
    }
}

void OutputFolder::discard() noexcept {
    for (const auto& file : opened) {
        file->stream.close();
    }
    opened.clear();
    if (!leftBeside.empty() && !files.remove(leftBeside)) {
        leftBeside.clear();
    }
    if (!staging.empty()) {
        // The record first: without it, whatever is left is a run's to
        // remove, never a commit to complete.
        if (recorded && !files.remove(target / recordName)) {
            files.sync(target);
        }
        files.remove(target / newRecordName);
        files.remove(staging);
        staging.clear();
    }
    recorded = false;
    lock.reset();
}

}  // namespace minicasino::lab
