// SPDX-License-Identifier: Apache-2.0
// Every file-system call of the profile family: opening and reading profile
// files line by line, following links that are safe to follow, locking the
// folder of a local file, replacing a local file as a whole with its owner
// and permission bits, and removing the new files that replacements killed
// midway left behind. A failure on the way of a write-back throws
// `ProfileException` with the system's error.
//
// The three calls whose failure decides whether a replacement lands (the
// writes, the flush to disk and the rename) go through `profileFileCalls`,
// which a test may point elsewhere to make one of them fail.
#ifndef ZEL_SRC_PROFILE_FILES_H
#define ZEL_SRC_PROFILE_FILES_H

#include <zel/base.h>

#include "profile/arena.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace Zel::detail {

/// The reasons of `ProfileException`, as its class comment lists them.
enum ProfileFailure : Long {
    noLocalPath = 1,
    lockFailed = 2,
    readFailed = 3,
    writeFailed = 4,
    ownerNotKept = 5,
    linkRefused = 6,
};

/// Throws `ProfileException` with `reason`, the message `what` followed,
/// when `error` is not 0, by ": " and the system's text for it.
[[noreturn]] void throwProfileFailure(ProfileFailure reason, const std::string& what, int error);

/// The replaceable calls of a file replacement, in the order a write-back
/// makes them: the text written, the stream flushed, the new file's data
/// synced to disk, the file renamed over the old one, and the folder synced
/// so that the rename itself survives a power loss.
struct ProfileFileCalls {
    /// As fwrite: the number of items taken.
    std::size_t (*write)(const void* data, std::size_t size, std::size_t count, FILE* file);
    /// As fflush: 0, or -1 with errno.
    int (*flush)(FILE* file);
    /// As fsync, for the new file and for its folder: 0, or -1 with errno.
    int (*sync)(int handle);
    /// As rename: 0, or -1 with errno.
    int (*rename)(const char* from, const char* to);
};

/// fwrite, fflush, fsync (repeated when interrupted) and rename, unless a
/// test replaces them.
extern ProfileFileCalls profileFileCalls;

/// Writes `text` through `profileFileCalls.write`; false when it was not
/// taken whole.
bool writeText(FILE* file, const char* text);
/// The same for the `length` bytes at `bytes`.
bool writeBytes(FILE* file, const char* bytes, std::size_t length);

struct FileCloser {
    void operator()(FILE* file) const;
};
/// An open file that closes itself.
using InputFile = std::unique_ptr<FILE, FileCloser>;

/// `path` opened for reading, or null when it does not exist, cannot be
/// opened, or is not a regular file (the open never waits on a FIFO).
InputFile openForReading(const char* path);

/// `path` opened for reading; null when it does not exist. Throws reason
/// `readFailed` when it exists but cannot be opened or is not a regular
/// file.
InputFile openIfPresent(const std::string& path);

/// The file that `path` names once the symbolic links in its last
/// component are followed; `path` itself when it is no link or does not
/// exist. Each link is followed only when it and the folder that holds it
/// belong to this process's user or to root; otherwise throws reason
/// `linkRefused`, as it does for a link that cannot be read or a chain of
/// more than 40 links.
std::string trustedTarget(const std::string& path);

/// An exclusive advisory lock on the folder that holds `path` (flock on
/// the folder itself), held while the object lives. Every write-back of a
/// file in that folder takes it, in any process; the system drops it when
/// its holder ends, also when killed. Waits up to `lockWaitMilliseconds`
/// for a holder to finish, then throws reason `lockFailed`; throws reason
/// `writeFailed` when the folder cannot be opened (it does not exist).
class FolderLock {
public:
    explicit FolderLock(const std::string& path);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    static constexpr int lockWaitMilliseconds = 10000;

private:
    int handle;
};

/// The rest of `file`, whole, in storage of `arena`, followed by a NUL
/// (the text may hold NULs of its own); `length` receives its length. Reads
/// it with one call when the file does not grow meanwhile. Null on a read
/// error.
char* readWhole(FILE* file, ProfileArena& arena, std::size_t& length);

/// A new version of a file, written beside it and moved over it only when
/// complete.
///
/// The constructor opens a new file in the folder of `target` (a path that
/// is no symbolic link, see `trustedTarget`): with the target's owner,
/// group and permission bits when the target exists, private to this
/// process's user (0600) when it does not. Before that it removes the new
/// files of earlier replacements of the same target whose process no longer
/// exists. The new file is named "<target>.tmp-<process id>-<serial
/// number>". `commit()` flushes the new file to disk and renames it over
/// the target. When anything fails, or the replacement is dropped without
/// `commit()`, the new file is removed and the target stays as it was.
class FileReplacement {
public:
    /// Throws reason `writeFailed` when the target exists but is not a
    /// regular file this process may write or the new file cannot be made,
    /// and reason `ownerNotKept` when the target's owner and group cannot
    /// be given to the new file.
    explicit FileReplacement(const std::string& target);
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    /// Removes the new file unless it was committed.
    ~FileReplacement();

    /// The new file, to write the contents into.
    FILE* stream() const { return file; }
    /// Throws reason `writeFailed` with the error of the write that failed
    /// (errno, or EIO when the stream kept none).
    [[noreturn]] void failWriting() const;
    /// Flushes the new file to disk, closes it and renames it over the
    /// target. Throws reason `writeFailed` when the target could not be
    /// replaced; it then holds its old contents.
    void commit();

private:
    // Creates a file of a new name beside the target, with `permissions`
    // under the umask: its handle, or -1 with errno.
    int createTemporaryFile(unsigned permissions);
    void discard();

    std::string temporaryPath;  // empty when no new file exists
    std::string targetPath;
    FILE* file = nullptr;
};

}  // namespace Zel::detail

#endif  // ZEL_SRC_PROFILE_FILES_H
