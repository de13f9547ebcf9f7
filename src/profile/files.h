// Every file-system call of the profile family: opening and reading profile
// files line by line, replacing a local file as a whole, and removing the
// new files that replacements killed midway left behind.
//
// The three calls whose failure decides whether a replacement lands (the
// writes, the flush to disk and the rename) go through `profileFileCalls`,
// which a test may point elsewhere to make one of them fail.
#ifndef ZEL_SRC_PROFILE_FILES_H
#define ZEL_SRC_PROFILE_FILES_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace Zel::detail {

/// The replaceable calls of a file replacement.
struct ProfileFileCalls {
    /// As fwrite: the number of items taken.
    std::size_t (*write)(const void* data, std::size_t size, std::size_t count, FILE* file);
    /// Flushes the stream and the file's data to disk: 0, or -1 with errno.
    int (*flush)(FILE* file);
    /// As rename: 0, or -1 with errno.
    int (*rename)(const char* from, const char* to);
};

/// fwrite, the stream's fflush followed by fsync, and rename, unless a test
/// replaces them.
extern ProfileFileCalls profileFileCalls;

/// Writes `text` through `profileFileCalls.write`; false when it was not
/// taken whole.
bool writeText(FILE* file, const char* text);

struct FileCloser {
    void operator()(FILE* file) const;
};
/// An open file that closes itself.
using InputFile = std::unique_ptr<FILE, FileCloser>;

/// `path` opened for reading, or null when it does not exist, cannot be
/// opened, or is not a regular file (the open never waits on a FIFO).
InputFile openForReading(const char* path);

/// Reads a file line by line, each line whole whatever its length.
class LineReader {
public:
    explicit LineReader(FILE* file) : file(file) {}
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader();

    /// The next line with its line feed (the last line may lack one), NUL
    /// terminated, in storage the caller may change until the next call; null
    /// at the end of the file or on a read error.
    char* next();
    /// Whether the line `next` gave last is the file's first.
    bool isFirst() const { return count == 1; }

private:
    FILE* file;
    std::size_t count = 0;  // lines given so far
    char* line = nullptr;  // owned, from getline
    std::size_t capacity = 0;
};

/// A new version of a file, written beside it and moved over it only when
/// complete.
///
/// The constructor follows symbolic links from `path` to the file they name
/// (the target), and opens a new file in the target's folder, with the
/// target's permission bits when the target exists; before that it removes
/// the new files of earlier replacements of the same target whose process no
/// longer exists. The new file is named "<target>.tmp-<process id>-<serial
/// number>". `commit()` flushes the new file to disk and renames it over
/// the target. When anything fails, or the replacement is dropped without
/// `commit()`, the new file is removed and the target stays as it was.
class FileReplacement {
public:
    /// Nothing is opened (`stream()` is null) when the target exists but is
    /// not a regular file this process may write, when a link cannot be
    /// followed, or when the new file cannot be created.
    explicit FileReplacement(const char* path);
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    /// Removes the new file unless it was committed.
    ~FileReplacement();

    /// The new file, to write the contents into; null when nothing is open.
    FILE* stream() const { return file; }
    /// Flushes the new file to disk, closes it and renames it over the
    /// target. True when the target now holds the new contents.
    bool commit();

private:
    // Creates a file of a new name beside the target, with `permissions`
    // under the umask: its handle, or -1.
    int createTemporaryFile(unsigned permissions);
    void discard();

    std::string temporaryPath;  // empty when no new file exists
    std::string targetPath;
    FILE* file = nullptr;
};

}  // namespace Zel::detail

#endif  // ZEL_SRC_PROFILE_FILES_H
