// SPDX-License-Identifier: Apache-2.0
#include "profile/files.h"

#include <zel/profile.h>

#include "core/retry.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zel::detail {

namespace {

int syncToDisk(int handle)
{
    return retryOnInterrupt([&] { return ::fsync(handle); });
}

// Syncs the folder `folder` ("" for the current one) through the seam.
int syncFolder(const std::string& folder)
{
    const int handle = retryOnInterrupt(
        [&] { return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (handle == -1) return -1;
    const int result = profileFileCalls.sync(handle);
    const int error = errno;
    ::close(handle);
    errno = error;
    return result;
}

// How many symbolic links are followed before giving up, as the kernel does.
constexpr int maximumLinks = 40;
// How many names a new file may try before giving up.
constexpr int maximumNameAttempts = 100;

bool isRegularFile(int handle)
{
    struct stat status;
    return ::fstat(handle, &status) == 0 && S_ISREG(status.st_mode);
}

// The text of the symbolic link `path`; empty when it cannot be read.
std::string linkText(const std::string& path)
{
    std::string text(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        if (length < 0) return {};
        if (static_cast<std::size_t>(length) < text.size()) {
            text.resize(static_cast<std::size_t>(length));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// `path` up to and including its last slash; empty without one.
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Whether a file of owner `owner` may steer this process's writes: it is
// this process's user's or root's.
bool trustedOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// The folder `path` is in, to open or stat.
std::string folderToOpen(const std::string& path)
{
    const std::string folder = folderOf(path);
    return folder.empty() ? "." : folder;
}

// What a new file's name adds to the name of the file it replaces, before
// the writer's process id, a "-" and a serial number.
constexpr const char* temporaryMark = ".tmp-";

// The process id in `name` when it is a new file's name for the file named
// `targetName`; 0 otherwise.
pid_t writerOf(const char* name, const std::string& targetName)
{
    const std::string prefix = targetName + temporaryMark;
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return 0;
    const char* digits = name + prefix.size();
    const char* dash = std::strchr(digits, '-');
    const auto allDigits = [](const char* from, const char* to) {
        return from != to && std::strspn(from, "0123456789") == static_cast<std::size_t>(to - from);
    };
    if (dash == nullptr || dash - digits > 9 || !allDigits(digits, dash) || !allDigits(dash + 1, dash + 1 + std::strlen(dash + 1)))
        return 0;
    return static_cast<pid_t>(std::strtol(digits, nullptr, 10));
}

// Whether process `id` exists; one of another user counts too.
bool processExists(pid_t id) { return ::kill(id, 0) == 0 || errno != ESRCH; }

// Removes the new files that earlier replacements of `targetPath` left
// behind when their process ended before finishing (killed while writing).
// Files of this process are left alone: another of its threads may be
// writing one.
void removeAbandonedFiles(const std::string& targetPath)
{
    const std::string folder = folderOf(targetPath);
    const std::string targetName = targetPath.substr(folder.size());
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* item = ::readdir(listing)) {
        const pid_t writer = writerOf(item->d_name, targetName);
        if (writer > 0 && writer != ::getpid() && !processExists(writer)) ::unlink((folder + item->d_name).c_str());
    }
    ::closedir(listing);
}

}  // namespace

ProfileFileCalls profileFileCalls = {std::fwrite, std::fflush, syncToDisk, std::rename};

void throwProfileFailure(ProfileFailure reason, const std::string& what, int error)
{
    std::string message = what;
    if (error != 0) {
        message += ": ";
        message += std::strerror(error);
    }
    throw ProfileException(reason, message.c_str(), error);
}

bool writeText(FILE* file, const char* text) { return writeBytes(file, text, std::strlen(text)); }

bool writeBytes(FILE* file, const char* bytes, std::size_t length)
{
    return profileFileCalls.write(bytes, 1, length, file) == length;
}

void FileCloser::operator()(FILE* file) const { std::fclose(file); }

InputFile openForReading(const char* path)
{
    // Non-blocking, so that a FIFO standing where the file should be cannot
    // stall the open; it is turned away with every other file that is not
    // regular.
    const int handle = retryOnInterrupt([&] { return ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    if (handle == -1) return nullptr;
    FILE* file = nullptr;
    if (isRegularFile(handle)) file = ::fdopen(handle, "r");
    if (file == nullptr) ::close(handle);
    return InputFile(file);
}

InputFile openIfPresent(const std::string& path)
{
    const int handle = retryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    if (handle == -1) {
        if (errno == ENOENT) return nullptr;
        throwProfileFailure(readFailed, "cannot read " + path, errno);
    }
    const bool regular = isRegularFile(handle);
    FILE* file = regular ? ::fdopen(handle, "r") : nullptr;
    if (file == nullptr) {
        const int error = regular ? errno : 0;
        ::close(handle);
        throwProfileFailure(readFailed, "cannot read " + path + (regular ? "" : " (not a regular file)"), error);
    }
    return InputFile(file);
}

std::string trustedTarget(const std::string& path)
{
    std::string current = path;
    for (int links = 0; links <= maximumLinks; ++links) {
        struct stat status;
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        struct stat folder;
        if (!trustedOwner(status.st_uid) || ::stat(folderToOpen(current).c_str(), &folder) != 0 ||
            !trustedOwner(folder.st_uid))
            throwProfileFailure(linkRefused,
                                "refused to follow the symbolic link " + current +
                                    ": it or its folder belongs to another user",
                                0);
        const std::string target = linkText(current);
        if (target.empty()) throwProfileFailure(linkRefused, "cannot read the symbolic link " + current, errno);
        current = target[0] == '/' ? target : folderOf(current) + target;
    }
    throwProfileFailure(linkRefused, "too many symbolic links from " + path, ELOOP);
}

FolderLock::FolderLock(const std::string& path)
{
    const std::string folder = folderToOpen(path);
    handle = retryOnInterrupt([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (handle == -1)
        throwProfileFailure(writeFailed, "cannot write " + path + " (its folder cannot be opened)", errno);
    // Polled rather than waited on, so that a holder that hangs costs a
    // bounded wait and a reason instead of a stuck destructor.
    auto pause = std::chrono::milliseconds(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lockWaitMilliseconds);
    while (retryOnInterrupt([&] { return ::flock(handle, LOCK_EX | LOCK_NB); }) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            ::close(handle);
            throwProfileFailure(lockFailed, "cannot lock the folder " + folder, error);
        }
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(16)) pause *= 2;
    }
}

// Closing the folder drops the lock.
FolderLock::~FolderLock() { ::close(handle); }

char* readWhole(FILE* file, ProfileArena& arena, std::size_t& length)
{
    struct stat status;
    const std::size_t expected =
        ::fstat(::fileno(file), &status) == 0 && S_ISREG(status.st_mode) ? static_cast<std::size_t>(status.st_size) : 0;
    // One byte more than expected tells whether the file grew.
    std::size_t room = expected + 1;
    char* text = static_cast<char*>(arena.allocate(room + 1, 1));
    length = std::fread(text, 1, room, file);
    while (length == room) {
        char* larger = static_cast<char*>(arena.allocate(2 * room + 1, 1));
        std::memcpy(larger, text, length);
        text = larger;
        room *= 2;
        length += std::fread(text + length, 1, room - length, file);
    }
    if (std::ferror(file)) return nullptr;
    text[length] = '\0';
    return text;
}

FileReplacement::FileReplacement(const std::string& target) : targetPath(target)
{
    struct stat old;
    const bool exists = ::stat(targetPath.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) throwProfileFailure(writeFailed, "cannot write " + targetPath, errno);
    if (exists && !S_ISREG(old.st_mode))
        throwProfileFailure(writeFailed, "cannot write " + targetPath + " (not a regular file)", 0);
    if (exists && ::faccessat(AT_FDCWD, targetPath.c_str(), W_OK, AT_EACCESS) != 0)
        throwProfileFailure(writeFailed, "cannot write " + targetPath, errno);

    removeAbandonedFiles(targetPath);
    // Private from the start; a replacement takes the old file's owner,
    // group and bits before anything is written.
    const int handle = createTemporaryFile(0600);
    if (handle == -1) throwProfileFailure(writeFailed, "cannot create a new file beside " + targetPath, errno);
    struct stat made;
    if (exists && ::fstat(handle, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        ::fchown(handle, old.st_uid, old.st_gid) != 0) {
        const int error = errno;
        ::close(handle);
        discard();
        throwProfileFailure(ownerNotKept, "cannot keep the owner and group of " + targetPath, error);
    }
    if ((exists && ::fchmod(handle, old.st_mode & 07777) != 0) || (file = ::fdopen(handle, "w")) == nullptr) {
        const int error = errno;
        ::close(handle);
        discard();
        throwProfileFailure(writeFailed, "cannot write " + targetPath, error);
    }
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::failWriting() const
{
    throwProfileFailure(writeFailed, "cannot write " + targetPath, errno != 0 ? errno : EIO);
}

void FileReplacement::commit()
{
    // The new file's data reaches the disk before the rename makes it the
    // file, so that a power loss leaves the old text or the new, never an
    // empty or partial file.
    errno = 0;
    const bool flushed = !std::ferror(file) && profileFileCalls.flush(file) == 0 &&
                         profileFileCalls.sync(::fileno(file)) == 0;
    int error = errno;
    // Never retry fclose: the stream is gone whatever it returns.
    const bool closed = std::fclose(file) == 0;
    if (flushed && !closed) error = errno;
    file = nullptr;
    if (flushed && closed) {
        if (profileFileCalls.rename(temporaryPath.c_str(), targetPath.c_str()) == 0) {
            temporaryPath.clear();
            // The rename is in the folder: synced too, or a power loss may
            // bring back the old file. The new text is in place either way.
            if (syncFolder(folderOf(targetPath)) == 0) return;
            throwProfileFailure(writeFailed, "cannot sync the folder of " + targetPath, errno != 0 ? errno : EIO);
        }
        error = errno;
    }
    discard();
    throwProfileFailure(writeFailed, "cannot write " + targetPath, error != 0 ? error : EIO);
}

int FileReplacement::createTemporaryFile(unsigned permissions)
{
    // The process id and a serial number make the name unique among
    // writers; O_EXCL settles the rest, such as a file left by a process
    // that had the same id.
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < maximumNameAttempts; ++attempt) {
        temporaryPath = targetPath + temporaryMark + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        const int handle = retryOnInterrupt(
            [&] { return ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions); });
        if (handle != -1) return handle;
        if (errno != EEXIST) break;
    }
    temporaryPath.clear();
    return -1;
}

void FileReplacement::discard()
{
    if (file != nullptr) std::fclose(file);
    file = nullptr;
    if (!temporaryPath.empty()) ::unlink(temporaryPath.c_str());
    temporaryPath.clear();
}

}  // namespace Zel::detail
