// SPDX-License-Identifier: Apache-2.0
// One local file shared by processes and people: the write-back merges a
// profile's own changes into the file as it is on disk, save() and reload(),
// and who may own the file and the links to it.
#include <zel/profile.h>

#include "profile/profile_folders.h"
#include "support/log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Zel::Profile;
using Zel::ProfileException;
using zeltest::textOf;
namespace fs = std::filesystem;

// The user and group that tests run as root hand files and processes to.
constexpr uid_t otherUser = 65534;
constexpr gid_t otherGroup = 65534;

bool runningAsRoot() { return ::geteuid() == 0; }

// Starts `body` in a new process, which ends with what `body` returns
// (99 when it throws).
pid_t spawn(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    return child;
}

// The exit code of `child` once it ends; 128 + the signal when killed.
int exitCodeOf(pid_t child)
{
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The reason of the ProfileException that `call` throws; 0 when it throws
// none.
template <typename Call>
Zel::Long reasonOf(Call call)
{
    try {
        call();
    } catch (const ProfileException& failure) {
        return failure.reason();
    }
    return 0;
}

struct ownerOf {
    uid_t user;
    gid_t group;
    unsigned bits;
};

ownerOf statusOf(const fs::path& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return {status.st_uid, status.st_gid, static_cast<unsigned>(status.st_mode & 07777)};
}

struct Sharing : zeltest::ProfileFolders {
    fs::path local() const { return home / "app.ini"; }
    void writeLocal(const std::string& text) { writeFile(local(), text); }
    std::string localText() { return readFile(local()); }
    // Lets every user reach the folders (for a child that gives up root).
    void openFoldersToAll()
    {
        fs::permissions(root, fs::perms::all);
        fs::permissions(home, fs::perms::all);
    }
};

TEST_F(Sharing, FourProcessesOfFiftyRoundsKeepEveryChange)
{
    writeLocal("; shared by four writers\n[common]\nuntouched=yes\n");
    constexpr int writers = 4;
    constexpr int rounds = 50;
    std::vector<pid_t> started;
    for (int writer = 0; writer < writers; ++writer)
        started.push_back(spawn([writer] {
            const std::string own = "writer" + std::to_string(writer);
            for (int round = 0; round < rounds; ++round) {
                Profile profile("app.ini", nullptr);
                profile.writeProfileLong(own.c_str(), ("round" + std::to_string(round)).c_str(), round);
                profile.writeProfileLong("common", own.c_str(), round);
                // Half the rounds save, the other half leave it to the destructor.
                if (round % 2 == 0) profile.save();
            }
            return 0;
        }));
    for (const pid_t writer : started) EXPECT_EQ(exitCodeOf(writer), 0);

    const Profile result("app.ini", nullptr);
    for (int writer = 0; writer < writers; ++writer) {
        const std::string own = "writer" + std::to_string(writer);
        for (int round = 0; round < rounds; ++round)
            EXPECT_EQ(result.getProfileLong(own.c_str(), ("round" + std::to_string(round)).c_str(), -1), round)
                << own << " round " << round;
        EXPECT_EQ(result.getProfileLong("common", own.c_str(), -1), rounds - 1);
    }
    EXPECT_STREQ(result.getProfileString("common", "untouched", nullptr), "yes");
    EXPECT_EQ(localText().rfind("; shared by four writers\n[common]\nuntouched=yes\n", 0), 0u);
    EXPECT_EQ(namesIn(home), std::vector<std::string>{"app.ini"});
}

// What the file holds after a profile read `atOpen`, made `change`, and the
// file became `meanwhile` (an editor, another process) before the
// write-back.
TEST_F(Sharing, TheWriteBackMakesOnlyItsOwnChangesOnTheFileAsItIsNow)
{
    struct Case {
        const char* why;
        const char* atOpen;
        std::function<void(Profile&)> change;
        const char* meanwhile;  // null: the file was removed
        const char* expected;
    };
    const Case cases[] = {
        {"an edit of other keys survives",
         "[db]\nuser=anna\ntimeout=10\n", [](Profile& p) { p.writeProfileString("db", "user", "alice"); },
         "# edited by hand\n[db]\nuser=anna\ntimeout=30\npool=20\n[new]\nx=1\n",
         "# edited by hand\n[db]\nuser=alice\ntimeout=30\npool=20\n[new]\nx=1\n"},
        {"a key the other side removed comes back at the end of its section",
         "[db]\nuser=anna\ntimeout=10\n", [](Profile& p) { p.writeProfileString("db", "user", "alice"); },
         "[db]\ntimeout=30\n", "[db]\ntimeout=30\nuser=alice\n"},
        {"a new section joins the one the other side added",
         "[a]\nk=1\n", [](Profile& p) { p.writeProfileString("b", "mine", "1"); },
         "[a]\nk=1\n[b]\ntheirs=1\n", "[a]\nk=1\n[b]\ntheirs=1\nmine=1\n"},
        {"removals in the order made: remove, then set again",
         "[s]\nk=1\n; about k\nj=2\n",
         [](Profile& p) {
             p.removeProfileKey("s", "k");
             p.writeProfileString("s", "k", "3");
         },
         "[s]\nk=1\n; about k\nj=2\nother=9\n", "[s]\n; about k\nj=2\nother=9\nk=3\n"},
        {"a removed section goes with what the other side added to it",
         "[old]\nk=1\n[keep]\nx=1\n", [](Profile& p) { p.removeProfileSection("old"); },
         "[old]\nk=1\nadded=2\n; note\n[keep]\nx=1\n", "[keep]\nx=1\n"},
        {"removing every entry of a repeated key",
         "[s]\nk=1\nk=2\nj=0\n", [](Profile& p) { p.removeProfileKey("s", "k"); },
         "[s]\nk=1\nk=2\nj=0\nk=3\n", "[s]\nj=0\n"},
        {"changed sets write their last value once",
         "[s]\nk=0\n",
         [](Profile& p) {
             for (int i = 1; i <= 5; ++i) p.writeProfileLong("s", "k", i);
         },
         "[s]\nk=0\n", "[s]\nk=5\n"},
        {"a file removed meanwhile is made again from the changes alone",
         "[s]\nk=0\nj=1\n", [](Profile& p) { p.writeProfileString("s", "k", "1"); }, nullptr, "[s]\nk=1\n"},
        {"the file's layout as it is now is kept",
         "[s]\nk=0\n", [](Profile& p) { p.writeProfileString("t", "n", "1"); },
         "\xEF\xBB\xBF[s]\r\nk=0\r\n", "\xEF\xBB\xBF[s]\r\nk=0\r\n[t]\r\nn=1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        writeLocal(c.atOpen);
        {
            Profile profile("app.ini", nullptr);
            c.change(profile);
            if (c.meanwhile != nullptr)
                writeLocal(c.meanwhile);
            else
                fs::remove(local());
        }
        EXPECT_EQ(localText(), c.expected);
    }
}

TEST_F(Sharing, SaveWritesNowAndReloadReadsAgainUnderThePendingChanges)
{
    writeLocal("[s]\nk=0\n");
    Profile first("app.ini", nullptr);
    Profile second("app.ini", nullptr);
    first.writeProfileString("s", "k", "1");
    first.save();
    EXPECT_EQ(localText(), "[s]\nk=1\n");
    struct stat saved {};
    ::stat(local().c_str(), &saved);
    first.save();
    struct stat again {};
    ::stat(local().c_str(), &again);
    EXPECT_EQ(again.st_ino, saved.st_ino) << "nothing new to save: no rewrite";

    second.writeProfileString("s", "j", "2");
    second.removeProfileSection("gone");
    EXPECT_STREQ(second.getProfileString("s", "k", nullptr), "0") << "memory is the file as it was read";
    second.reload();
    EXPECT_STREQ(second.getProfileString("s", "k", nullptr), "1");
    EXPECT_STREQ(second.getProfileString("s", "j", nullptr), "2") << "pending changes stay on top";
    EXPECT_EQ(localText(), "[s]\nk=1\n") << "reload writes nothing";
    second.writeProfileString("s", "j", "3");
    second.save();
    EXPECT_EQ(localText(), "[s]\nk=1\nj=3\n");
}

// A folder the profile may not write in, then may: the failed save()
// reports why, and the same profile saves its change later. Root may write
// anywhere, so the profile then runs as another user in a child process,
// which owns the folder and takes its write permission away and back.
TEST_F(Sharing, ASaveThatFailsKeepsTheChangeForALaterSave)
{
    writeLocal("[s]\nk=old\n");
    openFoldersToAll();
    if (runningAsRoot()) {
        ASSERT_EQ(::chown(local().c_str(), otherUser, otherGroup), 0);
        ASSERT_EQ(::chown(home.c_str(), otherUser, otherGroup), 0);
    }
    const std::string folder = home.string();
    const pid_t child = spawn([&folder] {
        if (runningAsRoot() && (::setgid(otherGroup) != 0 || ::setuid(otherUser) != 0)) return 2;
        Profile profile("app.ini", nullptr);
        profile.writeProfileString("s", "k", "new");
        if (::chmod(folder.c_str(), 0555) != 0) return 3;
        try {
            profile.save();
            return 4;
        } catch (const ProfileException& failure) {
            if (failure.reason() != 4 || failure.systemError() != EACCES) return 5;
            if (std::string(failure.what()).find(folder + "/app.ini") == std::string::npos) return 6;
        }
        if (std::string(profile.getProfileString("s", "k", "")) != "new") return 7;
        if (::chmod(folder.c_str(), 0755) != 0) return 8;
        profile.save();
        return 0;
    });
    EXPECT_EQ(exitCodeOf(child), 0);
    EXPECT_EQ(localText(), "[s]\nk=new\n");
}

TEST_F(Sharing, AWriteBackThatFailsInTheDestructorReachesTheLogHandler)
{
    const fs::path missing = root / "missing" / "app.ini";
    const zeltest::LogRecorder log;
    {
        Profile profile(missing.c_str(), nullptr);
        profile.writeProfileString("s", "k", "v");
        EXPECT_EQ(reasonOf([&] { profile.save(); }), 4);
    }
    const auto events = log.containing(missing.string());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, Zel::LogLevel::error);
    EXPECT_EQ(events[0].family, "profile");
    EXPECT_NE(events[0].message.find("No such file or directory"), std::string::npos) << events[0].message;
    { const Profile unchanged(missing.c_str(), nullptr); }
    EXPECT_EQ(log.events().size(), 1u) << "nothing to write, nothing to report";
}

TEST_F(Sharing, LocalNamesThatArePathsAreUsedAsTheyAre)
{
    const fs::path elsewhere = root / "etc" / "myapp.ini";
    writeFile(elsewhere, "[s]\nk=absolute\n");
    {
        Profile profile(elsewhere.c_str(), nullptr);
        EXPECT_STREQ(profile.getProfileString("s", "k", nullptr), "absolute");
        profile.writeProfileString("s", "k", "changed");
    }
    EXPECT_EQ(readFile(elsewhere), "[s]\nk=changed\n");

    const fs::path saved = fs::current_path();
    fs::current_path(root);
    {
        Profile profile("./beside.ini", nullptr);
        profile.writeProfileString("s", "k", "relative");
    }
    fs::current_path(saved);
    EXPECT_EQ(readFile(root / "beside.ini"), "[s]\nk=relative\n");

    fs::create_directory(home / "sub");
    { Profile("sub/app.ini", nullptr).writeProfileString("s", "k", "home"); }
    EXPECT_EQ(readFile(home / "sub" / "app.ini"), "[s]\nk=home\n") << "other names stay under HOME";
}

TEST_F(Sharing, TypedGettersReadWhatPeopleWrite)
{
    struct Case {
        const char* value;
        int truth;        // -1: not a truth value
        double number;    // NaN: not a number
    };
    const double no = std::nan("");
    const Case cases[] = {
        {"true", 1, no},   {"TRUE", 1, no},  {"Yes", 1, no},  {"on", 1, no},      {"1", 1, 1},
        {"false", 0, no},  {"No", 0, no},    {"OFF", 0, no},  {"0", 0, 0},        {" yes\t", 1, no},
        {"y", -1, no},     {"truth", -1, no}, {"", -1, no},   {"2", -1, 2},       {"on off", -1, no},
        {"0.75", -1, 0.75}, {" -2.5 ", -1, -2.5}, {"+3", -1, 3}, {"1e3", -1, 1000}, {".5", -1, 0.5},
        {"12abc", -1, no}, {"0,75", -1, no}, {"inf", -1, no}, {"nan", -1, no},   {"1e999", -1, no},
        {"0x10", -1, no},  {"+-1", -1, no},  {"--1", -1, no},
    };
    std::string file = "[t]\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) file += "k" + std::to_string(i) + "=" + cases[i].value + "\n";
    writeLocal(file);
    // A German locale would read "0,75" and write a comma: numbers here
    // never follow the locale.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const Profile profile("app.ini", nullptr);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.value);
        const std::string key = "k" + std::to_string(i);
        if (c.truth < 0) {
            EXPECT_TRUE(profile.getProfileBool("t", key.c_str(), true));
            EXPECT_FALSE(profile.getProfileBool("t", key.c_str(), false));
        } else {
            EXPECT_EQ(profile.getProfileBool("t", key.c_str(), c.truth == 0), c.truth == 1);
        }
        if (std::isnan(c.number))
            EXPECT_EQ(profile.getProfileDouble("t", key.c_str(), -7.5), -7.5);
        else
            EXPECT_EQ(profile.getProfileDouble("t", key.c_str(), -7.5), c.number);
    }
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_TRUE(profile.getProfileBool("t", "missing", true));
    EXPECT_EQ(profile.getProfileDouble("missing", "k0", 1.5), 1.5);
    EXPECT_FALSE(profile.getProfileBool(nullptr, nullptr, false));
}

TEST_F(Sharing, RemovalsChangeMemoryAtOnce)
{
    writeLocal("[s]\nk=1\nk=2\n[t]\nx=1\n");
    writeFile(etc / "global.ini", "[s]\nk=global\n");
    {
        Profile profile("app.ini", "global.ini");
        profile.removeProfileKey("s", "k");
        EXPECT_EQ(profile.getProfileString("s", "k", nullptr), nullptr) << "the global entry goes too";
        profile.removeProfileSection("t");
        EXPECT_EQ(profile.getProfileString("t", "x", nullptr), nullptr);
        profile.writeProfileString("t", "y", "2");
        EXPECT_STREQ(profile.getProfileString("t", "y", nullptr), "2");
    }
    EXPECT_EQ(localText(), "[s]\n[t]\ny=2\n");
    const Profile again("app.ini", "global.ini");
    EXPECT_STREQ(again.getProfileString("s", "k", nullptr), "global") << "the global file is never written";
}

// A section of many keys: removing them one by one and writing back stays
// linear (an index removal, not a walk of the section each time).
TEST_F(Sharing, RemovingManyKeysOfALargeSection)
{
    std::string file = "[big]\n";
    for (int i = 0; i < 20000; ++i) file += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    writeLocal(file);
    {
        Profile profile("app.ini", nullptr);
        for (int i = 0; i < 20000; i += 2) profile.removeProfileKey("big", ("k" + std::to_string(i)).c_str());
        for (int i = 0; i < 20000; ++i)
            ASSERT_EQ(profile.getProfileLong("big", ("k" + std::to_string(i)).c_str(), -1), i % 2 == 0 ? -1 : i);
    }
    const Profile result("app.ini", nullptr);
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(result.getProfileLong("big", ("k" + std::to_string(i)).c_str(), -1), i % 2 == 0 ? -1 : i);
}

// Reaches the protected operations of a profile.
struct ProfileProbe : Profile {
    using Profile::addSection;
    using Profile::find;
    using Profile::Profile;
};

// Changes made through sections and entries are written back by name like
// the profile's own.
TEST_F(Sharing, ChangesThroughSectionsAndEntriesAreWrittenBack)
{
    writeLocal("[s]\nk=1\nk=2\n");
    {
        ProfileProbe profile("app.ini", nullptr);
        profile.find("s")->firstEntry()->setValue("changed");
        profile.find("s")->addEntry("k", "a third k");  // the first k of the file takes it
        profile.addSection("new")->addEntry("n", Zel::Long(5));
        writeLocal("[s]\nk=1\nk=2\n[other]\nx=1\n");
    }
    EXPECT_EQ(localText(), "[s]\nk=a third k\nk=2\n[other]\nx=1\n[new]\nn=5\n");
}

// Run as root: a rewrite keeps the file's owner and group, a process that
// cannot keep them writes nothing, and links of another user are refused.
TEST_F(Sharing, OwnersAndLinksOfOtherUsers)
{
    if (!runningAsRoot()) GTEST_SKIP() << "needs root to give files to another user";
    writeLocal("[s]\nk=old\n");
    ASSERT_EQ(::chown(local().c_str(), otherUser, otherGroup), 0);
    fs::permissions(local(), fs::perms(0640));
    { Profile("app.ini", nullptr).writeProfileString("s", "k", "by root"); }
    const ownerOf kept = statusOf(local());
    EXPECT_EQ(kept.user, otherUser);
    EXPECT_EQ(kept.group, otherGroup);
    EXPECT_EQ(kept.bits, 0640u);
    EXPECT_EQ(localText(), "[s]\nk=by root\n");

    // Another user may write root's file (its bits allow it), but cannot
    // give the new file root's ownership.
    openFoldersToAll();
    ASSERT_EQ(::chown(local().c_str(), 0, 0), 0);
    fs::permissions(local(), fs::perms(0666));
    const pid_t child = spawn([] {
        if (::setgid(otherGroup) != 0 || ::setuid(otherUser) != 0) return 2;
        Profile profile("app.ini", nullptr);
        profile.writeProfileString("s", "k", "by another user");
        return static_cast<int>(reasonOf([&] { profile.save(); }));
    });
    EXPECT_EQ(exitCodeOf(child), 5);
    EXPECT_EQ(localText(), "[s]\nk=by root\n");
    EXPECT_EQ(statusOf(local()).user, 0u);

    // A link is followed only when it and its folder are root's (or the
    // process's user's).
    const fs::path target = root / "target.ini";
    writeFile(target, "[s]\nk=target\n");
    struct Link {
        const char* why;
        uid_t linkOwner;
        uid_t folderOwner;
        Zel::Long reason;
    };
    const Link links[] = {
        {"root's link in root's folder", 0, 0, 0},
        {"another user's link", otherUser, 0, 6},
        {"root's link in another user's folder", 0, otherUser, 6},
    };
    for (const Link& link : links) {
        SCOPED_TRACE(link.why);
        fs::remove(local());
        fs::create_symlink(target, local());
        ASSERT_EQ(::lchown(local().c_str(), link.linkOwner, link.linkOwner), 0);
        ASSERT_EQ(::chown(home.c_str(), link.folderOwner, link.folderOwner), 0);
        const std::string before = readFile(target);
        Profile profile("app.ini", nullptr);
        profile.writeProfileString("s", "k", link.why);
        EXPECT_EQ(reasonOf([&] { profile.save(); }), link.reason);
        EXPECT_EQ(readFile(target), link.reason == 0 ? std::string("[s]\nk=") + link.why + "\n" : before);
        EXPECT_TRUE(fs::is_symlink(local()));
        ASSERT_EQ(::chown(home.c_str(), 0, 0), 0);
    }
}

}  // namespace
