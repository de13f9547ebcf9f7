// SPDX-License-Identifier: Apache-2.0
// The write-back of the local file: replaced as a whole or not at all.
#include <zel/profile.h>

#include "profile/files.h"
#include "profile/profile_folders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Zel::Profile;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// Makes one replaceable file call fail, after `succeeding` good uses, while
// it lives.
class FailingCall {
public:
    enum Call { write, flush, sync, rename };

    explicit FailingCall(Call call, int succeeding = 0) : saved(Zel::detail::profileFileCalls)
    {
        remaining = succeeding;
        Zel::detail::ProfileFileCalls& calls = Zel::detail::profileFileCalls;
        switch (call) {
        case write:
            calls.write = [](const void* data, std::size_t size, std::size_t count, FILE* file) -> std::size_t {
                if (remaining-- > 0) return std::fwrite(data, size, count, file);
                errno = ENOSPC;
                return 0;
            };
            break;
        case flush:
            calls.flush = [](FILE*) {
                errno = EIO;
                return -1;
            };
            break;
        case sync:
            calls.sync = [](int) {
                errno = EIO;
                return -1;
            };
            break;
        case rename:
            calls.rename = [](const char*, const char*) {
                errno = EXDEV;
                return -1;
            };
            break;
        }
    }
    ~FailingCall() { Zel::detail::profileFileCalls = saved; }
    FailingCall(const FailingCall&) = delete;
    FailingCall& operator=(const FailingCall&) = delete;

private:
    static inline int remaining = 0;
    Zel::detail::ProfileFileCalls saved;
};

// Records, while it lives, the syncs and renames of write-backs: "file <inode>"
// or "folder <inode>" for each sync, "rename" for each rename.
class RecordedSyncs {
public:
    RecordedSyncs() : saved(Zel::detail::profileFileCalls)
    {
        steps().clear();
        Zel::detail::profileFileCalls.sync = [](int handle) {
            struct stat status {};
            ::fstat(handle, &status);
            steps().push_back((S_ISDIR(status.st_mode) ? "folder " : "file ") + std::to_string(status.st_ino));
            return ::fsync(handle);
        };
        Zel::detail::profileFileCalls.rename = [](const char* from, const char* to) {
            steps().push_back("rename");
            return std::rename(from, to);
        };
    }
    ~RecordedSyncs() { Zel::detail::profileFileCalls = saved; }
    RecordedSyncs(const RecordedSyncs&) = delete;
    RecordedSyncs& operator=(const RecordedSyncs&) = delete;

    static Strings& steps()
    {
        static Strings recorded;
        return recorded;
    }

private:
    Zel::detail::ProfileFileCalls saved;
};

std::string inodeOf(const fs::path& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return std::to_string(status.st_ino);
}

unsigned permissionsOf(const fs::path& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Sets the umask while it lives.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : saved(::umask(mask)) {}
    ~ScopedUmask() { ::umask(saved); }

private:
    mode_t saved;
};

struct WriteBack : zeltest::ProfileFolders {
    fs::path local() const { return home / "app.ini"; }

    // Opens "app.ini", sets s/k to "new" and destroys the profile.
    static void changeAndClose(const char* name = "app.ini")
    {
        Profile profile(name, nullptr);
        profile.writeProfileString("s", "k", "new");
    }
};

TEST_F(WriteBack, ReplacesTheFileAndLeavesNothingElse)
{
    writeFile(local(), "[s]\nk=old\n");
    changeAndClose();
    EXPECT_EQ(readFile(local()), "[s]\nk=new\n");
    EXPECT_EQ(namesIn(home), Strings{"app.ini"});
}

// Durability, which a test cannot see by pulling the plug: the new file's
// data is synced before the rename makes it the file, and the folder after
// it, so that the rename survives too.
TEST_F(WriteBack, SyncsTheNewFileBeforeTheRenameAndTheFolderAfterIt)
{
    writeFile(local(), "[s]\nk=old\n");
    RecordedSyncs recorded;
    changeAndClose();
    EXPECT_EQ(RecordedSyncs::steps(), (Strings{"file " + inodeOf(local()), "rename", "folder " + inodeOf(home)}));
}

TEST_F(WriteBack, KeepsThePermissionBitsOfTheOldFile)
{
    for (const unsigned bits : {0640u, 0600u, 0604u, 0755u}) {
        SCOPED_TRACE(bits);
        writeFile(local(), "[s]\nk=old\n");
        fs::permissions(local(), static_cast<fs::perms>(bits));
        changeAndClose();
        EXPECT_EQ(permissionsOf(local()), bits);
        EXPECT_EQ(readFile(local()), "[s]\nk=new\n");
    }
}

TEST_F(WriteBack, NewFilesArePrivateWhateverTheUmask)
{
    for (const unsigned mask : {0000u, 0022u, 0077u}) {
        SCOPED_TRACE(mask);
        fs::remove(local());
        const ScopedUmask umask(mask);
        changeAndClose();
        EXPECT_EQ(permissionsOf(local()), 0600u);
    }
}

TEST_F(WriteBack, ReplacesTheFileALinkPointsToAndKeepsTheLink)
{
    const fs::path data = root / "data";
    fs::create_directory(data);
    writeFile(data / "real.ini", "[s]\nk=old\n");
    fs::permissions(data / "real.ini", fs::perms(0640));
    fs::create_symlink("../data/real.ini", local());
    fs::create_symlink("app.ini", home / "alias.ini");

    {
        Profile profile("alias.ini", nullptr);
        EXPECT_STREQ(profile.getProfileString("s", "k", nullptr), "old");
        profile.writeProfileString("s", "k", "new");
    }
    EXPECT_EQ(fs::read_symlink(home / "alias.ini"), "app.ini");
    EXPECT_EQ(fs::read_symlink(local()), "../data/real.ini");
    EXPECT_EQ(readFile(data / "real.ini"), "[s]\nk=new\n");
    EXPECT_EQ(permissionsOf(data / "real.ini"), 0640u);
    EXPECT_EQ(namesIn(data), Strings{"real.ini"});
    EXPECT_EQ(namesIn(home), (Strings{"alias.ini", "app.ini"}));

    // A link to a file not there yet creates that file.
    fs::create_symlink(data / "later.ini", home / "dangling.ini");
    changeAndClose("dangling.ini");
    EXPECT_TRUE(fs::is_symlink(home / "dangling.ini"));
    EXPECT_EQ(readFile(data / "later.ini"), "[s]\nk=new\n");
}

TEST_F(WriteBack, ALinkThatLeadsNowhereWritesNothing)
{
    fs::create_symlink("loop.ini", home / "loop.ini");
    changeAndClose("loop.ini");
    EXPECT_EQ(fs::read_symlink(home / "loop.ini"), "loop.ini");
    EXPECT_EQ(namesIn(home), Strings{"loop.ini"});
}

TEST_F(WriteBack, FailuresLeaveTheOldFileAsItWasAndReportTheSystemsError)
{
    struct Case {
        FailingCall::Call call;
        int succeeding;
        int error;
        const char* what;
    };
    const Case cases[] = {
        {FailingCall::write, 0, ENOSPC, "the first write"},
        {FailingCall::write, 3, ENOSPC, "a write after some text was taken"},
        {FailingCall::flush, 0, EIO, "the flush of the stream"},
        {FailingCall::sync, 0, EIO, "the sync of the new file to disk"},
        {FailingCall::rename, 0, EXDEV, "the rename"},
    };
    // Saves a change to s/k while `c` fails: the exception's reason and error.
    const auto saveFailing = [](const Case& c) {
        const FailingCall failing(c.call, c.succeeding);
        Profile profile("app.ini", nullptr);
        profile.writeProfileString("s", "k", "new");
        try {
            profile.save();
        } catch (const Zel::ProfileException& failure) {
            return std::pair{failure.reason(), failure.systemError()};
        }
        return std::pair{Zel::Long(0), 0};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(local(), "[s]\nk=old\n");
        fs::permissions(local(), fs::perms(0640));
        EXPECT_EQ(saveFailing(c), std::pair(Zel::Long(4), c.error));
        EXPECT_EQ(readFile(local()), "[s]\nk=old\n");
        EXPECT_EQ(permissionsOf(local()), 0640u);
        EXPECT_EQ(namesIn(home), Strings{"app.ini"}) << "no new file is left behind";

        fs::remove(local());
        EXPECT_EQ(saveFailing(c).first, 4);
        EXPECT_EQ(namesIn(home), Strings{}) << "a first file does not appear";
    }
}

// A process killed during a write-back leaves its new file; the next
// write-back of the same file removes the new files of writers that are
// gone, and nothing else.
TEST_F(WriteBack, NewFilesOfKilledWritersAreRemovedByTheNextWriteBack)
{
    writeFile(local(), "[s]\nk=old\n");
    const pid_t writer = ::fork();
    ASSERT_NE(writer, -1);
    if (writer == 0) {
        // Stops for good before the new file is flushed and renamed.
        Zel::detail::profileFileCalls.flush = [](FILE*) {
            for (;;) ::pause();
            return 0;
        };
        changeAndClose();
        ::_exit(0);
    }
    // The writer's serial number goes on from this process's.
    for (int wait = 0; wait < 1000 && namesIn(home).size() < 2; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status));
    const Strings leftBehind = namesIn(home);
    ASSERT_EQ(leftBehind.size(), 2u);
    EXPECT_EQ(leftBehind[1].rfind("app.ini.tmp-" + std::to_string(writer) + "-", 0), 0u) << leftBehind[1];

    const std::string dead = std::to_string(writer);
    const std::string alive = std::to_string(::getppid());
    const std::string self = std::to_string(::getpid());
    const Strings kept = {"app.ini.tmp-" + alive + "-3", "app.ini.tmp-" + self + "-900",
                          "app.ini.tmp-" + dead + "-x", "app.ini.tmp-" + dead,
                          "app.ini.tmp-" + dead + "-1-2", "other.ini.tmp-" + dead + "-0",
                          "xapp.ini.tmp-" + dead + "-0"};
    for (const std::string& name : kept) writeFile(home / name, "kept");
    writeFile(home / ("app.ini.tmp-" + dead + "-17"), "a second file of the dead writer");

    changeAndClose();
    Strings expected = kept;
    expected.push_back("app.ini");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(home), expected);
    EXPECT_EQ(readFile(local()), "[s]\nk=new\n");
}

// A writer killed while it holds the lock of the folder (stopped for good
// before its flush) does not block the next writer: the system drops the
// lock with the process.
TEST_F(WriteBack, AWriterKilledWhileHoldingTheLockDoesNotBlockTheNext)
{
    writeFile(local(), "[s]\nk=old\n");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    ASSERT_NE(writer, -1);
    if (writer == 0) {
        static int readyToSignal = ready[1];
        Zel::detail::profileFileCalls.flush = [](FILE*) {
            if (::write(readyToSignal, "x", 1) != 1) ::_exit(3);
            for (;;) ::pause();
            return 0;
        };
        changeAndClose();
        ::_exit(0);
    }
    char signalled = 0;
    ASSERT_EQ(::read(ready[0], &signalled, 1), 1);
    const int folder = ::open(home.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_NE(folder, -1);
    EXPECT_EQ(::flock(folder, LOCK_EX | LOCK_NB), -1) << "the writer holds the lock";
    EXPECT_EQ(errno, EWOULDBLOCK);
    ::close(folder);

    ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ::close(ready[0]);
    ::close(ready[1]);
    const auto start = std::chrono::steady_clock::now();
    changeAndClose();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(readFile(local()), "[s]\nk=new\n");
    EXPECT_EQ(namesIn(home), Strings{"app.ini"}) << "the killed writer's new file is gone too";
}

TEST_F(WriteBack, OnlyRegularFilesAreReadOrReplaced)
{
    fs::create_directory(home / "folder.ini");
    ASSERT_EQ(::mkfifo((home / "fifo.ini").c_str(), 0600), 0);
    for (const char* name : {"folder.ini", "fifo.ini"}) {
        SCOPED_TRACE(name);
        {
            Profile profile(name, nullptr);
            EXPECT_FALSE(profile.profileFound()) << "and the constructor did not wait for a writer";
            profile.writeProfileString("s", "k", "v");
        }
        EXPECT_EQ(namesIn(home), (Strings{"fifo.ini", "folder.ini"}));
    }
    EXPECT_TRUE(fs::is_directory(home / "folder.ini"));
    EXPECT_TRUE(fs::is_fifo(home / "fifo.ini"));
}

TEST_F(WriteBack, AFileThisProcessMayNotWriteIsKept)
{
    writeFile(local(), "[s]\nk=old\n");
    fs::permissions(local(), fs::perms(0444));
    if (::geteuid() != 0) {
        changeAndClose();
    } else {
        // Root may write any file: the profile runs as an ordinary user in a
        // child process, in a folder where that user may create files.
        fs::permissions(root, fs::perms::all);
        fs::permissions(home, fs::perms::all);
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            changeAndClose();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(readFile(local()), "[s]\nk=old\n");
    EXPECT_EQ(permissionsOf(local()), 0444u);
    EXPECT_EQ(namesIn(home), Strings{"app.ini"});
}

TEST_F(WriteBack, PathsAreUsedWholeOrNotAtAll)
{
    // A folder name longer than any the file system takes: a path cut to
    // some length would name a file in `root`.
    const fs::path tooLong = root / std::string(300, 'h');
    ::setenv("HOME", tooLong.c_str(), 1);
    changeAndClose();
    EXPECT_EQ(namesIn(root), (Strings{"etc", "home"}));

    // A long path that exists works as any other.
    fs::path deep = home;
    for (int level = 0; level < 4; ++level) deep /= std::string(100, 'd');
    fs::create_directories(deep);
    ::setenv("HOME", deep.c_str(), 1);
    changeAndClose();
    const Profile profile("app.ini", nullptr);
    EXPECT_TRUE(profile.profileFound());
    EXPECT_STREQ(profile.getProfileString("s", "k", nullptr), "new");
}

TEST_F(WriteBack, WithoutAHomeNothingIsReadOrWritten)
{
    writeFile(local(), "[s]\nk=old\n");
    // Relative to the root folder, so that an empty HOME taken for "/"
    // would reach this test's own file.
    const std::string fromRoot = local().relative_path().string();
    for (const bool unset : {true, false}) {
        SCOPED_TRACE(unset ? "unset" : "empty");
        if (unset)
            ::unsetenv("HOME");
        else
            ::setenv("HOME", "", 1);
        {
            Profile profile(fromRoot.c_str(), nullptr);
            EXPECT_FALSE(profile.profileFound());
            profile.writeProfileString("s", "k", "new");
        }
        EXPECT_EQ(readFile(local()), "[s]\nk=old\n");
    }
}

}  // namespace
