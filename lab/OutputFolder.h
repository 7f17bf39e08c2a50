#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

// The folder that --out names, written so that it ends holding either one
// experiment's complete files or exactly what it held before, even when a
// write fails midway or another lab writes the same folder at once.

namespace minicasino::lab {

// A lock held on a file until it is destroyed.
class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&&) = delete;
    FileLock& operator=(FileLock&&) = delete;
    virtual ~FileLock() = default;
};

// The few file operations that the output folder makes. The real ones are
// fileSystem()'s; tests put their own in between to make any of them fail.
// Each returns an empty error code on success.
class FileOperations {
public:
    FileOperations() = default;
    FileOperations(const FileOperations&) = delete;
    FileOperations& operator=(const FileOperations&) = delete;
    FileOperations(FileOperations&&) = delete;
    FileOperations& operator=(FileOperations&&) = delete;
    virtual ~FileOperations() = default;

    // Makes `folder` and any parent it lacks; succeeds if it is a folder
    // already.
    virtual std::error_code makeFolders(const std::filesystem::path& folder) = 0;
    // Makes `folder`, which must not exist: std::errc::file_exists if it does.
    virtual std::error_code makeFolder(const std::filesystem::path& folder) = 0;
    // Opens `stream` on a new or emptied file, in binary mode, and with the
    // classic locale.
    virtual std::error_code open(std::ofstream& stream, const std::filesystem::path& file) = 0;
    // Flushes and closes `stream`: an error if any of its writes failed.
    virtual std::error_code close(std::ofstream& stream) = 0;
    // Renames `from` to `to`, which must not be a folder.
    virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Removes `path`, with everything below it if it is a folder; a missing
    // one is no error.
    virtual std::error_code remove(const std::filesystem::path& path) = 0;
    // Takes an exclusive lock on `file`, made if missing, without waiting:
    // std::errc::resource_unavailable_try_again if another holder has it.
    // The lock lasts until the returned object is destroyed or the process
    // ends.
    virtual std::error_code lock(const std::filesystem::path& file, std::unique_ptr<FileLock>& held) = 0;
};

// The real file system: flock() on POSIX, LockFileEx() on Windows.
FileOperations& fileSystem();

// The lock file inside a folder being written: a dot-file, the only file the
// folder holds besides the lab's.
inline constexpr const char* lockFileName = ".minicasino-lab.lock";

// Files written into a folder all whole or none at all. The constructor
// locks the folder for the object's whole life; every file is written into a
// fresh folder beside it, with a unique dot-name in the same parent, and
// commit() moves them in: the earlier files of the same names are first
// moved aside, and put back if any new one cannot be moved in. Whatever was
// not committed is removed when the object is destroyed. Error messages name
// the folder or the file as it will be named, never a temporary name.
class OutputFolder {
public:
    // Makes `folder` if it is missing and locks it. Throws
    // std::runtime_error, saying what failed, if it cannot be made or locked,
    // or if another writer holds it (then without touching it).
    explicit OutputFolder(std::filesystem::path folder, FileOperations& files = fileSystem());
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    OutputFolder(OutputFolder&&) = delete;
    OutputFolder& operator=(OutputFolder&&) = delete;
    ~OutputFolder();

    // A new file that will be `name` once committed, opened in binary mode
    // so that line ends are LF on every platform, and with the classic
    // locale. Throws std::runtime_error if it cannot be opened.
    std::ofstream& open(const std::string& name);
    // Closes every file opened and moves them into the folder. Throws
    // std::runtime_error, naming the file and the reason, if any could not be
    // written or moved in; the folder then holds what it held before.
    void commit();

private:
    struct File {
        std::string name;
        std::ofstream stream;
    };
    [[nodiscard]] std::runtime_error failure(const std::string& name, std::error_code error) const;
    void moveIn();
    void discard() noexcept;

    FileOperations& files;
    std::filesystem::path folder;   // as given, for messages
    std::filesystem::path target;   // the folder's absolute path
    std::filesystem::path staging;  // the fresh folder beside it
    std::unique_ptr<FileLock> lock;
    std::vector<std::unique_ptr<File>> opened;
};

}  // namespace minicasino::lab
