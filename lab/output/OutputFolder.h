#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

// The folder that --out names, written so that it holds either one
// experiment's complete files or exactly what it held before, even when a
// write fails midway, the lab is killed at any moment, or another lab writes
// the same folder at once.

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

// What a path is, without following a symbolic link at its end.
struct PathStatus {
    enum class Type { missing, file, folder, link, other };
    Type type = Type::missing;
    // The user that owns it (POSIX; 0 elsewhere).
    std::uint32_t owner = 0;
    // A folder that every user may write into and whose sticky bit is set,
    // such as /tmp (POSIX; never elsewhere).
    bool sharedSticky = false;
};

// The file operations that the output folder makes. The real ones are
// fileSystem()'s; tests put their own in between to make any of them fail,
// or to stop the process at any one. Each returns an empty error code on
// success.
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
    // Makes what was written to `path`, a file or a folder, last through a
    // crash of the system (fsync); nothing where the system has no such call.
    virtual std::error_code sync(const std::filesystem::path& path) = 0;
    // Renames `from` to `to`, which must not be a folder.
    virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Exchanges the folders `first` and `second` in one step
    // (renameat2's RENAME_EXCHANGE), on Linux only: elsewhere, and where the
    // file system cannot, std::errc::operation_not_supported or the system's
    // error.
    virtual std::error_code exchange(const std::filesystem::path& first,
                                     const std::filesystem::path& second) = 0;
    // Makes `to` a second name of the file `from`, a symbolic link itself
    // and not what it points to.
    virtual std::error_code link(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Gives the folder `folder` the permissions and the owner of `like`:
    // std::errc::operation_not_supported where it cannot give all that
    // `like` has (another owner, extended attributes).
    virtual std::error_code matchFolder(const std::filesystem::path& like,
                                        const std::filesystem::path& folder) = 0;
    // Removes `path`, with everything below it if it is a folder; a missing
    // one is no error. A symbolic link is removed, not followed.
    virtual std::error_code remove(const std::filesystem::path& path) = 0;
    // Takes an exclusive lock on `file`, made if missing, without waiting:
    // std::errc::resource_unavailable_try_again if another holder has it,
    // std::errc::too_many_symbolic_link_levels if `file` is a symbolic link,
    // which is never followed. The lock lasts until the returned object is
    // destroyed or the process ends.
    virtual std::error_code lock(const std::filesystem::path& file, std::unique_ptr<FileLock>& held) = 0;
    // What `path` is, as PathStatus says.
    virtual std::error_code status(const std::filesystem::path& path, PathStatus& status) = 0;
    // Where the symbolic link `link` points, as it is written.
    virtual std::error_code readLink(const std::filesystem::path& link, std::filesystem::path& target) = 0;
    // The user the lab runs as (its effective user id; 0 where there is none).
    virtual std::uint32_t user() = 0;
};

// The real file system: flock() on POSIX, LockFileEx() on Windows.
FileOperations& fileSystem();

// The names that the lab keeps in a folder besides the experiment's files,
// all dot-files: the lock, the folder that a run writes its files into, and
// the record of a commit under way (written first as `.new`).
inline constexpr const char* lockFileName = ".minicasino-lab.lock";
inline constexpr const char* stagingName = ".minicasino-lab.staging";
inline constexpr const char* recordName = ".minicasino-lab.commit";
inline constexpr const char* newRecordName = ".minicasino-lab.commit.new";
// Where a folder is exchanged whole: the name of the folder beside it that
// is exchanged with it, as a file of that name inside both.
inline constexpr const char* exchangeName = ".minicasino-lab.exchange";

// The files of an experiment: the lab's and plot-lab's picture. A commit
// leaves none of an earlier experiment's beside the new one's.
inline constexpr std::array<const char*, 5> experimentFiles{"summary.json", "runs.csv", "curves.csv",
                                                            "sweep.csv", "lab.png"};

// Files written into a folder all whole or none at all. The constructor
// refuses a folder reached through another user's symbolic link in a shared
// sticky folder (as the kernel's protected_symlinks rule does), makes the
// folder if it is missing, locks it for the object's whole life and tidies
// what a killed run left in it (see commit()). Every file is written into
// the staging folder inside it, and commit() moves them in. Whatever was not
// committed is removed when the object is destroyed. Error messages name the
// folder or the file as it will be named, never a temporary name.
class OutputFolder {
public:
    // Throws std::runtime_error, saying what failed, if the folder cannot be
    // reached, made, locked or written into, or if another writer holds it
    // (then without touching it).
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
    // Closes every file opened, flushes them to disk and moves them into the
    // folder, in place of the earlier experiment's files (experimentFiles and
    // the names opened), which go. The record of the commit is written and
    // flushed before anything in the folder changes: a run killed before it
    // leaves the earlier files, one killed after it leaves what the next
    // object on the folder completes. Throws std::runtime_error, naming the
    // file and the reason, if any could not be written or moved in; the
    // folder then holds what it held before.
    void commit();

private:
    struct File {
        std::string name;
        std::ofstream stream;
    };
    [[nodiscard]] std::runtime_error failure(const std::string& name, std::error_code error) const;
    void checkPath();
    void recover();
    void removeExchangeLeft();
    void rollForward(const std::vector<std::string>& names);
    std::filesystem::path makeBeside();
    bool undoExchange(const std::filesystem::path& beside, const std::vector<std::string>& movedIn);
    bool exchangeIn();
    void writeRecord();
    void moveIn();
    void discard() noexcept;

    FileOperations& files;
    std::filesystem::path folder;   // as given, for messages
    std::filesystem::path target;   // the folder's absolute path
    std::filesystem::path staging;  // the staging folder inside it
    std::unique_ptr<FileLock> lock;
    std::vector<std::unique_ptr<File>> opened;
    bool recorded = false;             // the commit's record is in the folder
    std::filesystem::path leftBeside;  // a folder beside that an exchange could not remove
};

}  // namespace minicasino::lab
