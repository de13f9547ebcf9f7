// SPDX-License-Identifier: Apache-2.0
#include <zel/profile.h>
#include <zel/socket.h>

#include "profile/profile_folders.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <sys/stat.h>

namespace {

using Zel::Long;
using Zel::Profile;
using zeltest::textOf;
namespace fs = std::filesystem;

// Reaches the protected operations of a profile.
struct ProfileProbe : Profile {
    using Profile::addSection;
    using Profile::find;
    using Profile::processFile;
    using Profile::Profile;
    using Profile::ProfileEntry;
    using Profile::ProfileSection;
};

// Helpers for the two files every test uses: app.ini in the home folder and global.ini in the
// global directory.
struct ProfileTest : zeltest::ProfileFolders {
    void writeLocal(const std::string& text) { writeFile(home / "app.ini", text); }
    void writeGlobal(const std::string& text) { writeFile(etc / "global.ini", text); }
    std::string local() { return readFile(home / "app.ini"); }
};

TEST_F(ProfileTest, LooksUpSectionsAndKeysExactly)
{
    // Two sections, so each lookup has to pick the right one by name.
    writeLocal("[db]\nuser=anna\n[ui]\nsize=10\n");
    Profile profile("app.ini", nullptr);
    EXPECT_TRUE(profile.profileFound());
    // Profile::mode is a single value for the whole process, and it reads Open after a constructor
    // returns.
    EXPECT_EQ(Profile::mode(), Profile::Open);

    EXPECT_STREQ(profile.getProfileString("db", "user", "x"), "anna");
    EXPECT_EQ(profile.getProfileLong("ui", "size", 5), 10);
    // A key that is absent from a present section gives the default.
    EXPECT_EQ(profile.getProfileLong("ui", "width", 5), 5);
    EXPECT_STREQ(profile.getProfileString("DB", "user", "x"), "x") << "section names are case-sensitive";
    EXPECT_STREQ(profile.getProfileString("db", "USER", "x"), "x") << "keys are case-sensitive";
    // A null default comes back as null when the section is missing.
    EXPECT_EQ(profile.getProfileString("none", "user", nullptr), nullptr);
}

TEST_F(ProfileTest, ReadsEachLineAsTheFileFormatSays)
{
    struct Case {
        std::string file;
        const char* section;
        const char* key;
        const char* expected;  // "<default>" when the lookup finds nothing
    };
    // Each case is one file, one lookup and the result it must give. Spaces around "=" belong to
    // the key and the value. A value runs to the line end, with a trailing "\r" or "\r\r" dropped
    // but inner ones kept. Only one leading byte order mark is skipped, and a zero byte ends a
    // value. ";" and "#" lines are ordinary keys, and the first of equal keys wins. A header ends
    // at its first "]", a header without "]" keeps its line feed in the name, and entries before
    // any header are lost.
    const Case cases[] = {
        {"[s]\nkey = value\n", "s", "key ", " value"},
        {"[s]\nkey = value\n", "s", "key", "<default>"},
        {"[s]\na=b=c\n", "s", "a", "b=c"},
        {"[s]\nk=\n", "s", "k", ""},
        {"[s]\n=v\n", "s", "", "v"},
        {"[s]\nk=v", "s", "k", "v"},
        {"[s]\nk=v\r\n", "s", "k", "v"},
        {"[s]\r\nk=v\r\n", "s", "k", "v"},
        {"[s]\nk=v\r", "s", "k", "v"},
        {"[s]\nk=v\r\r\n", "s", "k", "v"},
        {"[s]\nk=a\rb\n", "s", "k", "a\rb"},
        {"[s]\nk\r=v\n", "s", "k\r", "v"},
        {"\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "v"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "<default>"},
        {"[s]\n\xEF\xBB\xBFk=v\n", "s", "\xEF\xBB\xBFk", "v"},
        {std::string("[s]\nk=a\0b\n", 10), "s", "k", "a"},
        {"[s]\n;k=1\n#k=2\n", "s", ";k", "1"},
        {"[s]\n;k=1\n#k=2\n", "s", "#k", "2"},
        {"[s]\nk=1\nk=2\n", "s", "k", "1"},
        {"[s] tail=x\nk=v\n", "s", "k", "v"},
        {"[s] tail=x\nk=v\n", "s", " tail", "<default>"},
        {"[s\nk=v\n", "s\n", "k", "v"},
        {"[]\nk=v\n", "", "k", "v"},
        {"[a]b]\nk=v\n", "a", "k", "v"},
        {"k=v\n[s]\n", "s", "k", "<default>"},
        {"[s]\nno equals sign\nk=v\n", "s", "no equals sign", "<default>"},
        {"[s]\na=1\n[t]\n[s]\nb=2\n", "s", "b", "2"},
        {"[s]\n k=v\n", "s", " k", "v"},
        {" [s]\nk=v\n", "s", "k", "<default>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeLocal(c.file);
        // The profile is destroyed before the next case writes the file, so each case reads only
        // its own file.
        const Profile profile("app.ini", nullptr);
        EXPECT_EQ(textOf(profile.getProfileString(c.section, c.key, "<default>")), c.expected);
    }
}

TEST_F(ProfileTest, ReadsAndWritesLongLinesWhole)
{
    const std::string value(100000, 'v');
    // A 100000-byte value and a 600-character section name check that lines of any length are read
    // and written back whole.
    const std::string file = "[s]\nk=" + value + "\n[" + std::string(600, 'n') + "]\nk=2\n";
    // A change that does nothing must give the file back byte for byte.
    EXPECT_EQ(rewritten(file, [](Profile&) {}), file);
    const Profile profile("app.ini", nullptr);
    EXPECT_EQ(profile.getProfileString("s", "k", ""), value);
    EXPECT_EQ(profile.getProfileLong(std::string(600, 'n').c_str(), "k", 0), 2);
}

TEST_F(ProfileTest, ReadsNumbersAsStrtolDoesWithin32Bits)
{
    // Values are read like base-10 strtol: trailing text is ignored, "0x" is not taken as
    // hexadecimal, and "abc" or "" give 0. Results outside 32 bits clamp to 2147483647 or
    // -2147483648.
    const std::pair<const char*, Long> cases[] = {
        {"10", 10},   {"12abc", 12},  {"abc", 0},           {"", 0},
        {"  -7", -7}, {"+5", 5},      {"0x1f", 0},          {"2147483647", 2147483647},
        {"99999999999", 2147483647},  {"-99999999999", -2147483647 - 1},
    };
    std::string file = "[n]\n";
    // Each key is "k" followed by its value text, so every case has its own key, for example
    // "k12abc=12abc".
    for (const auto& c : cases) file += std::string("k") + c.first + "=" + c.first + "\n";
    writeLocal(file);
    const Profile profile("app.ini", nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(profile.getProfileLong("n", (std::string("k") + c.first).c_str(), 5), c.second);
    }
    EXPECT_EQ(profile.getProfileLong("n", "missing", 5), 5);
    // A missing section gives the default as well, here -1.
    EXPECT_EQ(profile.getProfileLong("missing", "k10", -1), -1);
}

TEST_F(ProfileTest, WritesNumbersAsDecimalText)
{
    // The first write creates the section. Later writes to a key change it in place, so n keeps
    // its place ahead of min.
    const std::string file = rewritten("", [](Profile& profile) {
        profile.writeProfileLong("s", "n", -42);
        EXPECT_STREQ(profile.getProfileString("s", "n", nullptr), "-42");
        EXPECT_EQ(profile.getProfileLong("s", "n", 0), -42);
        profile.writeProfileLong("s", "min", -2147483647 - 1);
        profile.writeProfileLong("s", "n", 7);
        // A value may come from the entry it replaces.
        profile.writeProfileString("s", "min", profile.getProfileString("s", "min", nullptr));
    });
    // min is written as -2147483648, the smallest 32-bit value.
    EXPECT_EQ(file, "[s]\nn=7\nmin=-2147483648\n");
}

TEST_F(ProfileTest, LocalValuesHideGlobalOnesAndGlobalOnesAreNotWritten)
{
    // The global file has one key the local file also has, one key only it has, and a section only
    // it has.
    const char* global = "[s]\nk=global\ng=only global\n[g]\nx=1\n";
    const std::string file = rewritten(
        "[s]\nk=local\n",
        [](Profile& profile) {
            EXPECT_TRUE(profile.profileFound());
            EXPECT_STREQ(profile.getProfileString("s", "k", nullptr), "local");
            EXPECT_STREQ(profile.getProfileString("s", "g", nullptr), "only global");
            EXPECT_EQ(profile.getProfileLong("g", "x", 0), 1);
            // Only n is new, so n is the only line the written file gains.
            profile.writeProfileString("s", "n", "1");
        },
        global);
    EXPECT_EQ(file, "[s]\nk=local\nn=1\n") << "global entries and sections stay out";
    EXPECT_EQ(readFile(etc / "global.ini"), global) << "the global file is never written";
}

TEST_F(ProfileTest, ChangedGlobalEntriesAreWrittenBack)
{
    // Writing a key read from the global file makes it local, so x goes into the local file while
    // y stays out.
    const std::string file = rewritten(
        "", [](Profile& profile) { profile.writeProfileString("g", "x", "changed"); }, "[g]\nx=1\ny=2\n");
    EXPECT_EQ(file, "[g]\nx=changed\n");
}

TEST_F(ProfileTest, GlobalFileAloneIsReadFromTheGlobalDirectory)
{
    writeGlobal("[g]\nx=1\n");
    // With no local name, only the global file is read, from the directory the fixture set.
    const Profile profile(nullptr, "global.ini");
    EXPECT_TRUE(profile.profileFound());
    EXPECT_EQ(profile.getProfileLong("g", "x", 0), 1);
}

TEST_F(ProfileTest, WithoutFilesEveryReadGivesItsDefaultAndWritesCreateTheFile)
{
    {
        Profile profile("app.ini", "global.ini");
        // profileFound is false when neither file exists.
        EXPECT_FALSE(profile.profileFound());
        EXPECT_STREQ(profile.getProfileString("s", "k", "d"), "d");
        EXPECT_EQ(profile.getProfileLong("s", "k", 9), 9);
        profile.writeProfileString("new", "k", "v");
        // The written value can be read back at once, before any file exists.
        EXPECT_STREQ(profile.getProfileString("new", "k", "d"), "v");
    }
    // The destructor writes the local file, and the global file is never created.
    EXPECT_EQ(local(), "[new]\nk=v\n");
    EXPECT_EQ(readFile(etc / "global.ini"), "<missing>");
}

TEST_F(ProfileTest, AnUnchangedProfileWritesNothing)
{
    { const Profile profile("app.ini", nullptr); }
    // A profile that made no change creates no file when it is destroyed.
    EXPECT_EQ(local(), "<missing>") << "no empty file appears";
    // Notes, blank lines and a header comment, all of which must survive untouched.
    const std::string file = "notes before any section\n\n[s] ; header note\n; comment\nk=v\n\n";
    writeLocal(file);
    // The inode is recorded so the test can tell whether the file was replaced or kept.
    struct stat before {};
    ::stat((home / "app.ini").c_str(), &before);
    {
        Profile profile("app.ini", "global.ini");
        EXPECT_STREQ(profile.getProfileString("s", "k", nullptr), "v");
        // A null section is refused, and removing a missing key or a missing section changes
        // nothing, so none of these three calls counts as a change.
        profile.writeProfileString(nullptr, "k", "refused, so no change");
        profile.removeProfileKey("s", "missing");
        profile.removeProfileSection("missing");
    }
    struct stat after {};
    ::stat((home / "app.ini").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was not replaced";
    EXPECT_EQ(local(), file);
}

TEST_F(ProfileTest, WriteBackKeepsOrderDuplicatesAndMergesRepeatedSections)
{
    // With duplicate keys only the first one changes; the second stays as it was.
    EXPECT_EQ(rewritten("[s]\nk=1\nk=2\n", [](Profile& p) { p.writeProfileString("s", "k", "3"); }),
              "[s]\nk=3\nk=2\n");
    // The two [s] sections merge at the place of the first one, and d goes at the end of [t].
    EXPECT_EQ(rewritten("[s]\na=1\n[t]\nb=2\n[s]\nc=3\n", [](Profile& p) { p.writeProfileString("t", "d", "4"); }),
              "[s]\na=1\nc=3\n[t]\nb=2\nd=4\n");
    EXPECT_EQ(rewritten("k=0\n[s]\nno equals\nk = 1\n[s\nx=y\n", [](Profile&) {}),
              "k=0\n[s]\nno equals\nk = 1\n[s\nx=y\n")
        << "a header without \"]\" keeps its line feed in the name and is written as read";
    // A last header without "]" and without a line end gains both when written. Writing an
    // unchanged value still counts as a change here.
    EXPECT_EQ(rewritten("[s]\nk=v\n[last", [](Profile& p) { p.writeProfileString("s", "k", "v"); }),
              "[s]\nk=v\n[last]\n");
}

// A settings file as a person writes it: a program that reads it and
// changes one value gives back every note, blank line and header comment.
TEST_F(ProfileTest, WriteBackKeepsWhatAPersonWrote)
{
    // Every kind of line a person might write: notes before any section, blank lines, header
    // comments, comment lines and an indented note.
    const std::string handWritten = "# Settings of the billing program.\n"
                                    "# Edit with care.\n"
                                    "\n"
                                    "[database] ; the production server\n"
                                    "; who connects\n"
                                    "user=anna\n"
                                    "# timeout in seconds\n"
                                    "timeout=30\n"
                                    "\n"
                                    "[ui]\n"
                                    "  indented note\n"
                                    "size=10\n"
                                    "\n"
                                    "; last words\n";
    // The only change is timeout going from 30 to 60.
    const std::string file = rewritten(handWritten, [](Profile& profile) {
        EXPECT_EQ(profile.getProfileLong("database", "timeout", 0), 30);
        profile.writeProfileLong("database", "timeout", 60);
    });
    std::string expected = handWritten;
    // The expected file is the input with just the ten characters of "timeout=30" replaced.
    expected.replace(expected.find("timeout=30"), 10, "timeout=60");
    EXPECT_EQ(file, expected);
}

TEST_F(ProfileTest, PassedOverLinesStayAfterTheLineTheyFollowed)
{
    struct Case {
        const char* file;
        const char* expected;
        const char* why;
    };
    // Each case writes n into s and adds a section named new. A passed-over line stays after the
    // line it followed, and a repeated [s] header is dropped with its lines joining the first [s].
    // New entries go after the last line of their section, and new sections go at the end.
    const Case cases[] = {
        {"[s]\na=1\n;after a\n[t]\n;after t\nb=2\n[s]\n;after the second s\nc=3\n;after c\n",
         "[s]\na=1\n;after a\n;after the second s\nc=3\n;after c\nn=new\n[t]\n;after t\nb=2\n[new]\nk=v\n",
         "a repeated header's lines go with the entries after it; new entries end their section"},
        {"[s]\n;under the header\n[t]\n[s]\n;under the second header\nc=3\n",
         "[s]\n;under the header\n;under the second header\nc=3\nn=new\n[t]\n[new]\nk=v\n",
         "a repeated header of a section without entries"},
        {"[s] tail [x]\n[s] second tail\n", "[s] tail [x]\nn=new\n[new]\nk=v\n",
         "the first header keeps its tail, a merged one goes"},
        {"top\n[s]\nk = v\n", "top\n[s]\nk = v\nn=new\n[new]\nk=v\n", "text before the first header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(rewritten(c.file,
                            [](Profile& profile) {
                                profile.writeProfileString("s", "n", "new");
                                profile.writeProfileString("new", "k", "v");
                            }),
                  c.expected);
    }
}

TEST_F(ProfileTest, TheLocalFilesByteOrderMarkAndLineEndsAreKept)
{
    // A byte order mark, CRLF line ends and a trailing blank line.
    const std::string windows = "\xEF\xBB\xBF; notes\r\n[s]\r\nk=v\r\n\r\n";
    // A profile that only reads leaves the file exactly as it was.
    EXPECT_EQ(rewritten(windows, [](Profile& profile) { EXPECT_STREQ(profile.getProfileString("s", "k", nullptr), "v"); }),
              windows);
    // The new section is written with the file's CRLF line ends.
    EXPECT_EQ(rewritten(windows, [](Profile& profile) { profile.writeProfileString("t", "n", "1"); }),
              windows + "[t]\r\nn=1\r\n");
    const auto setK = [](Profile& profile) { profile.writeProfileString("s", "k", "v"); };
    // Setting k to its present value still rewrites the file, and every line then ends like the
    // first line, here with "\n".
    EXPECT_EQ(rewritten("[s]\nk=v\r\nnote\r\n", setK), "[s]\nk=v\nnote\n") << "every line ends as the first one did";
    // Line ends and the mark come from the local file alone, whose first line ends in "\n".
    EXPECT_EQ(rewritten("[s]\nk=v\n", setK, "\xEF\xBB\xBF[g]\r\nx=1\r\n"), "[s]\nk=v\n")
        << "the global file's mark and line ends are not taken";
}

TEST_F(ProfileTest, TheGlobalFilesPassedOverLinesAreNotWritten)
{
    // The rewrite copies none of the global file's comment lines or note lines into the local
    // file.
    EXPECT_EQ(rewritten(
                  "; local\n[s]\nk=1\n", [](Profile& profile) { profile.writeProfileString("s", "k", "1"); },
                  "; global\n[s]\n; global note\ng=1\n[g]\nnote\n"),
              "; local\n[s]\nk=1\n");
}

TEST_F(ProfileTest, NullArgumentsGiveTheDefaultAndChangeNothing)
{
    const std::string file = rewritten("[s]\nk=v\n", [](Profile& profile) {
        EXPECT_STREQ(profile.getProfileString(nullptr, "k", "d"), "d");
        EXPECT_STREQ(profile.getProfileString("s", nullptr, "d"), "d");
        EXPECT_EQ(profile.getProfileString("s", "missing", nullptr), nullptr);
        EXPECT_EQ(profile.getProfileLong(nullptr, "k", 3), 3);
        EXPECT_EQ(profile.getProfileLong("s", nullptr, 3), 3);
        // Each write with a null section, key or value is ignored, including a null value for
        // section t, which does not exist yet, so t is not created.
        profile.writeProfileString(nullptr, "k", "x");
        profile.writeProfileString("s", nullptr, "x");
        profile.writeProfileString("s", "k", nullptr);
        profile.writeProfileString("t", "k", nullptr);
        // writeProfileLong with a null section or key is ignored as well.
        profile.writeProfileLong(nullptr, "k", 1);
        profile.writeProfileLong("t", nullptr, 1);
        // After all the refused writes, k still has its value.
        EXPECT_STREQ(profile.getProfileString("s", "k", "d"), "v");
    });
    EXPECT_EQ(file, "[s]\nk=v\n");
}

TEST_F(ProfileTest, TextsTheFileCannotCarryBackChangeNothing)
{
    const std::string file = rewritten("[s]\nk=v\n", [](Profile& profile) {
        // Each of these writes puts in a line feed, an "=" in a key, a "[" at the start of a key,
        // a "]" in a section name, or a value ending in "\r". None of these would read back the
        // same, so every one of them is refused.
        profile.writeProfileString("s", "k", "two\nlines");
        profile.writeProfileString("s", "k", "v\n[admin]\nrole=root");
        profile.writeProfileString("s", "a=b", "v");
        profile.writeProfileString("s", "[k", "v");
        profile.writeProfileString("s", "k\n", "v");
        profile.writeProfileString("x]y", "k", "v");
        profile.writeProfileString("x\n", "k", "v");
        profile.writeProfileLong("s", "a=b", 1);
        profile.writeProfileString("s", "k", "ends with a carriage return\r");
        EXPECT_STREQ(profile.getProfileString("s", "k", "d"), "v");
        // What the format carries stays allowed.
        profile.writeProfileString("[s", "k]", "a=b[c]\rd");
        // An empty section, key and value are written too, and "[]" and "=" read back as the empty
        // names.
        profile.writeProfileString("", "", "");
    });
    // The accepted writes add [[s] holding k]=a=b[c]\rd, followed by an empty section with an
    // empty key and value.
    EXPECT_EQ(file, "[s]\nk=v\n[[s]\nk]=a=b[c]\rd\n[]\n=\n");
}

TEST_F(ProfileTest, ModeFollowsConstructionAndDestruction)
{
    writeLocal("[s]\nk=v\n");
    auto profile = std::make_unique<Profile>("app.ini", "global.ini");
    EXPECT_EQ(Profile::mode(), Profile::Open);
    // Destroying a profile leaves the process-wide mode at Closing.
    profile.reset();
    EXPECT_EQ(Profile::mode(), Profile::Closing);
    // Constructing a profile sets the mode back to Open when the constructor returns.
    Profile other(nullptr, nullptr);
    EXPECT_EQ(Profile::mode(), Profile::Open) << "even when no file was read";
}

TEST_F(ProfileTest, EntriesMadeWhileAGlobalFileIsReadCountAsGlobal)
{
    // The mode is one value for the process: an entry written while some
    // constructor reads a global file is taken for a global one.
    const std::string file = rewritten("", [](Profile& profile) {
        // While the mode is GlobalFile, a new entry is marked global, so the destructor leaves it
        // out and writes only the [s] header.
        Profile::_mode = Profile::GlobalFile;
        profile.writeProfileString("s", "k", "v");
        Profile::_mode = Profile::Open;
        EXPECT_STREQ(profile.getProfileString("s", "k", nullptr), "v");
    });
    EXPECT_EQ(file, "[s]\n");
}

TEST_F(ProfileTest, CopiesOwnTheirData)
{
    writeLocal("[s]\nk=1\n");
    writeGlobal("[s]\ng=1\n");
    auto original = std::make_unique<Profile>("app.ini", "global.ini");
    // The copy constructor leaves the mode at Open and gives the copy its own sections and
    // entries.
    auto copy = std::make_unique<Profile>(*original);
    EXPECT_EQ(Profile::mode(), Profile::Open);
    EXPECT_TRUE(copy->profileFound());
    copy->writeProfileString("s", "k", "2");
    copy->writeProfileString("t", "n", "3");
    // The original keeps its value after the copy changes k.
    EXPECT_STREQ(original->getProfileString("s", "k", nullptr), "1");
    EXPECT_STREQ(copy->getProfileString("s", "k", nullptr), "2");
    // The copy also holds the global entries the original read.
    EXPECT_STREQ(copy->getProfileString("s", "g", nullptr), "1");

    Profile assigned(nullptr, nullptr);
    assigned = *copy;
    // Self-assignment must keep the data, as the lookups below show.
    assigned = assigned;
    copy->writeProfileString("s", "k", "changed after the assignment");
    // Assignment copies the data, so changes made to the copy afterwards do not reach assigned.
    EXPECT_STREQ(assigned.getProfileString("s", "k", nullptr), "2");
    EXPECT_STREQ(assigned.getProfileString("t", "n", nullptr), "3");

    original.reset();
    // The original's destruction leaves the file's contents as they were.
    EXPECT_EQ(local(), "[s]\nk=1\n");
    copy.reset();
    // The copy's destruction writes its local entries and leaves out the global g it copied.
    EXPECT_EQ(local(), "[s]\nk=changed after the assignment\n[t]\nn=3\n") << "global entries stay global in a copy";
    assigned.writeProfileString("t", "n", "4");
    // Assigning the empty profile over assigned replaces its change to n before that change could
    // be written.
    assigned = Profile(nullptr, nullptr);
    EXPECT_EQ(local(), "[s]\nk=changed after the assignment\n[t]\nn=3\n") << "assignment writes nothing";
}

TEST_F(ProfileTest, DumpNamesBothFiles)
{
    Profile named("app.ini", nullptr);
    std::ostringstream out;
    Zel::ZELDump(&named).dump(out);
    // The dump gives the class header and the local and global file names, with "(null)" where a
    // name is missing.
    EXPECT_EQ(out.str(), "@ class Zel::Profile *\nL=app.ini G=(null)\n");

    zeltest::LoopbackListener listener;
    Zel::Socket socket;
    ASSERT_TRUE(socket.connect("127.0.0.1", listener.port()));
    listener.accept();
    Profile global(nullptr, "global.ini");
    // The dump only fills the socket's buffer; the text is sent by the flush further down.
    Zel::ZELDump(&global).dump(socket);
    EXPECT_EQ(listener.receive(100), "") << "a dump leaves its text in the buffer";
    socket << Zel::Socket::flush;
    EXPECT_EQ(listener.receive(), "@ class Zel::Profile *\nL=(null) G=global.ini\n");
    socket.close();
}

TEST_F(ProfileTest, GlobalDirectoryDefaultsToEtc)
{
    // Passing null restores the default, /etc.
    Profile::globalDirectory(nullptr);
    EXPECT_STREQ(Profile::globalDirectory(), "/etc");
    std::string changing = etc.string();
    // The caller's string is overwritten right afterwards, to show that the setting does not point
    // into it.
    Profile::globalDirectory(changing.c_str());
    changing = "overwritten";
    EXPECT_EQ(Profile::globalDirectory(), etc.string()) << "the text is copied";
}

TEST_F(ProfileTest, SectionsAreFoundFirstAndAddedEvenWhenPresent)
{
    // A profile over no files starts with no sections.
    ProfileProbe profile(nullptr, nullptr);
    EXPECT_EQ(profile.find("s"), nullptr);
    EXPECT_EQ(profile.find(nullptr), nullptr);
    // addSection appends even when the name already exists, so the list runs first, second,
    // unnamed, and find returns the first section of a name.
    ProfileProbe::ProfileSection* first = profile.addSection("s");
    ProfileProbe::ProfileSection* second = profile.addSection("s");
    ProfileProbe::ProfileSection* unnamed = profile.addSection(nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(profile.find("s"), first);
    EXPECT_EQ(first->next(), second);
    EXPECT_EQ(second->next(), unnamed);
    EXPECT_EQ(unnamed->next(), nullptr);
    EXPECT_STREQ(first->name(), "s");
    EXPECT_EQ(unnamed->name(), nullptr);
    EXPECT_EQ(first->firstEntry(), nullptr);
    EXPECT_EQ(first->findEntry("k"), nullptr);

    // k goes only into the second section named s.
    second->addEntry("k", "in the second");
    EXPECT_STREQ(profile.getProfileString("s", "k", "d"), "d") << "only the first section of a name is looked up";
    // A number is stored as decimal text. Duplicate keys and a null key are appended like any
    // other entry.
    first->addEntry("k", Long(1));
    first->addEntry("k", "2");
    first->addEntry(nullptr, "no key");
    // The first of the equal keys wins, so k reads as 1.
    EXPECT_EQ(first->getLong("k", 0), 1);
    EXPECT_STREQ(first->getString("k", nullptr), "1");
    EXPECT_EQ(first->getLong("missing", 7), 7);
    // setLong changes the first k in place, and setString on a missing key appends a new entry.
    first->setLong("k", 3);
    first->setString("new", "4");
    EXPECT_STREQ(first->firstEntry()->value(), "3");
    EXPECT_STREQ(first->firstEntry()->next()->value(), "2");
    // A null key finds nothing, even though an entry with a null key exists.
    EXPECT_EQ(first->findEntry(nullptr), nullptr);
    EXPECT_STREQ(first->lastEntry()->key(), "new");

    // processFile accepts null. Given an open FILE, it reads from the current position, which is
    // why the file is rewound, and the [s] it reads adds to the first section of that name.
    profile.processFile(nullptr);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("[s]\nfrom=file\n", file);
    std::rewind(file);
    profile.processFile(file);
    std::fclose(file);
    EXPECT_STREQ(first->lastEntry()->key(), "from");
    EXPECT_FALSE(first->lastEntry()->global()) << "read while the mode is Open";
}

TEST_F(ProfileTest, EntriesTakeTheirOriginFromTheModeAndLoseItWhenChanged)
{
    ProfileProbe profile(nullptr, nullptr);
    ProfileProbe::ProfileSection* section = profile.addSection("s");
    // The mode at the moment addEntry runs decides whether the new entry is marked global.
    Profile::_mode = Profile::GlobalFile;
    ProfileProbe::ProfileEntry* global = section->addEntry("k", "v");
    ProfileProbe::ProfileEntry* number = section->addEntry("n", Long(-5));
    Profile::_mode = Profile::Open;
    // An entry may have a null value, which reads as the number 0.
    ProfileProbe::ProfileEntry* local = section->addEntry("l", nullptr);
    EXPECT_TRUE(global->global());
    EXPECT_STREQ(number->value(), "-5");
    EXPECT_FALSE(local->global());
    EXPECT_EQ(local->value(), nullptr);
    EXPECT_EQ(local->getLong(), 0);

    // The copy is made before the change, so it keeps the old value and the global mark.
    const ProfileProbe copy(profile);
    // Setting a value clears the global mark, so the entry will be written as a local one.
    global->setValue(Long(12));
    EXPECT_FALSE(global->global());
    EXPECT_EQ(global->getLong(), 12);
    const ProfileProbe::ProfileEntry* copied = copy.find("s")->firstEntry();
    EXPECT_STREQ(copied->value(), "v");
    EXPECT_TRUE(copied->global()) << "a copy keeps the origin";
    // setValue accepts null, and the value then reads back as null.
    global->setValue(nullptr);
    EXPECT_EQ(global->value(), nullptr);
}

TEST_F(ProfileTest, ValuesChangeInPlaceAndGrow)
{
    ProfileProbe profile(nullptr, nullptr);
    ProfileProbe::ProfileEntry* entry = profile.addSection("s")->addEntry("k", "a longer value");
    const std::string longer(1000, 'x');
    // These texts are in turn shorter, empty, much longer and short again than the value before
    // them.
    const char* texts[] = {"short", "", longer.c_str(), "again short"};
    for (const char* text : texts) {
        entry->setValue(text);
        EXPECT_STREQ(entry->value(), text);
    }
    // A text taken from the value itself, whole or in part.
    entry->setValue(entry->value());
    EXPECT_STREQ(entry->value(), "again short");
    // value() + 6 skips "again " and leaves "short", a tail of the value itself.
    entry->setValue(entry->value() + 6);
    EXPECT_STREQ(entry->value(), "short");
}

// A section large enough to be indexed finds the first of equal keys, as a
// small one does, and keeps every entry in order.
TEST_F(ProfileTest, LargeSectionsKeepOrderAndDuplicates)
{
    std::string file = "[s]\n";
    // Each key from k0 to k499 appears twice, first with value i and later with i + 500; for
    // example, k7=7 and later k7=507.
    for (int i = 0; i < 1000; ++i) file += "k" + std::to_string(i % 500) + "=" + std::to_string(i) + "\n";
    const std::string written = rewritten(file, [](Profile& profile) {
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ(profile.getProfileLong("s", ("k" + std::to_string(i)).c_str(), -1), i);
        EXPECT_EQ(profile.getProfileString("s", "k500", nullptr), nullptr);
        // Only the first k7 changes, and k500 is new.
        profile.writeProfileLong("s", "k7", 7000);
        profile.writeProfileLong("s", "k500", 500);
    });
    std::string expected = file;
    expected.replace(expected.find("k7=7\n"), 5, "k7=7000\n");
    // k500 goes after the last line of [s], which is the end of the file.
    EXPECT_EQ(written, expected + "k500=500\n");
}

// Sections of every size around the one where lookups start to go through an
// index find each key, and a write changes the entry in place instead of
// adding another.
TEST_F(ProfileTest, SectionsOfEverySizeAroundTheIndexFindEachKey)
{
    for (int size = 1; size <= 20; ++size) {
        SCOPED_TRACE(std::to_string(size) + " entries");
        std::string file = "[s]\n";
        for (int i = 0; i < size; ++i) file += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
        const std::string written = rewritten(file, [size](Profile& profile) {
            for (int i = 0; i < size; ++i)
                EXPECT_EQ(profile.getProfileLong("s", ("k" + std::to_string(i)).c_str(), -1), i);
            // The write to the last key must replace its line instead of adding a second one.
            profile.writeProfileLong("s", ("k" + std::to_string(size - 1)).c_str(), 99);
        });
        std::string expected = file;
        const std::string last = "k" + std::to_string(size - 1) + "=" + std::to_string(size - 1) + "\n";
        // Only the last line changes; with size 3, for example, "k2=2\n" becomes "k2=99\n".
        expected.replace(expected.find(last), last.size(), "k" + std::to_string(size - 1) + "=99\n");
        EXPECT_EQ(written, expected);
    }
}

// Random bytes made mostly of the characters the format gives meaning to:
// reading them never fails, and what is written back reads back the same.
TEST_F(ProfileTest, AnyFileReadsAndRewritesToAFixedPoint)
{
    // A fixed seed gives the same 40 files on every run, so a failure can be repeated.
    std::mt19937 random(20240601);
    // The length 12 takes in the string literal's terminating zero byte as the twelfth character.
    const std::string alphabet = std::string("[]=\n\r ;#ab\xff", 12);
    for (int round = 0; round < 40; ++round) {
        std::string file;
        std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
        for (int i = 0; i < 400; ++i) file += alphabet[pick(random)];
        SCOPED_TRACE(file);
        const auto change = [](Profile& profile) { profile.writeProfileString("fixed", "point", "1"); };
        // The first rewrite may change the file. The second is given that output and the same
        // change, and must give it back unchanged.
        const std::string once = rewritten(file, change);
        const std::string twice = rewritten(once, change);
        EXPECT_EQ(twice, once);
    }
}

}  // namespace
