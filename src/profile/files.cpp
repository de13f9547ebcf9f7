#include "profile/files.h"

#include "core/retry.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zel::detail {

namespace {

int flushToDisk(FILE* file)
{
    if (std::fflush(file) != 0) return -1;
    return retryOnInterrupt([&] { return ::fsync(::fileno(file)); });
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

// The file that `path` names once the symbolic links in its last component
// are followed: `path` itself when it is no link (or does not exist); empty
// when a link cannot be read or the chain is too long.
std::string followLinks(std::string path)
{
    for (int links = 0; links <= maximumLinks; ++links) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        const std::string target = linkText(path);
        if (target.empty()) return {};
        path = target[0] == '/' ? target : folderOf(path) + target;
    }
    return {};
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

ProfileFileCalls profileFileCalls = {std::fwrite, flushToDisk, std::rename};

bool writeText(FILE* file, const char* text)
{
    const std::size_t length = std::strlen(text);
    return profileFileCalls.write(text, 1, length, file) == length;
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

LineReader::~LineReader() { std::free(line); }

char* LineReader::next()
{
    if (::getline(&line, &capacity, file) < 0) return nullptr;
    ++count;
    return line;
}

FileReplacement::FileReplacement(const char* path) : targetPath(followLinks(path))
{
    if (targetPath.empty()) return;
    struct stat target;
    const bool exists = ::stat(targetPath.c_str(), &target) == 0;
    if (!exists && errno != ENOENT) return;
    if (exists && (!S_ISREG(target.st_mode) || ::faccessat(AT_FDCWD, targetPath.c_str(), W_OK, AT_EACCESS) != 0))
        return;

    removeAbandonedFiles(targetPath);
    // A new file that replaces one starts private and takes the old file's
    // bits before anything is written; a first file gets the usual bits
    // under the umask.
    const int handle = createTemporaryFile(exists ? 0600 : 0666);
    if (handle == -1) return;
    if ((exists && ::fchmod(handle, target.st_mode & 07777) != 0) || (file = ::fdopen(handle, "w")) == nullptr) {
        ::close(handle);
        discard();
    }
}

FileReplacement::~FileReplacement() { discard(); }

bool FileReplacement::commit()
{
    if (file == nullptr) return false;
    const bool flushed = !std::ferror(file) && profileFileCalls.flush(file) == 0;
    // Never retry fclose: the stream is gone whatever it returns.
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (flushed && closed && profileFileCalls.rename(temporaryPath.c_str(), targetPath.c_str()) == 0) {
        temporaryPath.clear();
        return true;
    }
    discard();
    return false;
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
