// libzel: INI-style profile files.
//
// `Profile` holds an application's settings: named sections of `key=value`
// entries, read when the profile is constructed from up to two files and
// kept in memory:
//
//   * the local file, `$HOME/<localName>`, the user's own settings, read
//     first and rewritten from memory when the profile is destroyed;
//   * the global file, `<globalDirectory()>/<globalName>` (`/etc` unless
//     the application changes it), machine-wide defaults, read second and
//     never written.
//
// Lookups take the first match, so a key present in both files reads as the
// local value. Changes stay in memory until the destructor writes the local
// file back; entries that came from the global file are not written.
//
// The file format, read and written:
//
//   [section]        a section header: the name runs to the first "]", or
//                    to the end of the line, line feed included, if there
//                    is none; anything after the "]" is ignored
//   key=value        an entry of the current section: the key is the text
//                    before the first "=", the value the rest of the line
//                    without its line feed
//
// Nothing is trimmed (blanks around "=" belong to the key and the value),
// names and keys are compared exactly (case-sensitive), there is no comment
// syntax (";k=v" is an entry with the key ";k"), repeated keys are all kept,
// a repeated section header continues the earlier section, and lines of any
// length are read whole. Lines before the first section header and lines
// without "=" are ignored, and so are dropped from a rewritten local file.
// A NUL byte ends the text of its line.
//
// Nothing here throws on bad files or arguments: a file that is missing or
// cannot be read is passed over, a lookup that finds nothing gives the
// caller's default, and a local file that cannot be written keeps its old
// contents. Running out of memory throws std::bad_alloc (the destructor
// swallows it).
#ifndef ZEL_PROFILE_H
#define ZEL_PROFILE_H

#include <zel/base.h>
#include <zel/string.h>

#include <cstdio>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace Zel {

/// Settings read from a local and a global profile file, held in memory and
/// written back to the local file when the profile is destroyed.
///
/// Copies hold their own sections, entries and names: changing one never
/// changes the other, and each writes its own contents back to the local
/// file when it is destroyed (the one destroyed last decides what the file
/// holds). One profile must not be used from two threads at once, and
/// profiles must not be constructed or destroyed while another thread uses
/// one, since they all share the process-wide `mode()`.
class ZEL_API Profile : public ZELBase {
public:
    /// Where entries being created come from. One value for the whole
    /// process; each constructor and destructor changes it.
    enum Mode {
        GlobalFile = 0,  ///< a constructor is reading the global file; also the value at load
        LocalFile = 1,   ///< a constructor is reading the local file
        Open = 2,        ///< the last constructor has finished
        Closing = 3      ///< a destructor has begun
    };

    /// Reads the local file `$HOME/<localName>` (when `HOME` is set and not
    /// empty), then the global file `<globalDirectory()>/<globalName>`.
    /// Either name may be null: that file is not used, and without a local
    /// name nothing is ever written. A file that does not exist, cannot be
    /// opened or is not a regular file (a folder, a FIFO) is passed over;
    /// `profileFound()` tells whether any was read. Paths are used whole,
    /// never cut. Leaves `mode()` at `Open`, also when it throws.
    Profile(const char* localName, const char* globalName);
    /// A profile of its own with copies of the sections, entries (with their
    /// origin), names and found flag of `other`. Does not change `mode()`.
    Profile(const Profile& other);
    /// Replaces this profile's sections, entries, names and found flag by
    /// copies of `other`'s; nothing is written. On a failure (memory) this
    /// profile stays as it was.
    Profile& operator=(const Profile& other);
    /// Sets `mode()` to `Closing`, rewrites the local file from memory (also
    /// when nothing changed), then releases everything. Never throws.
    ///
    /// The file is replaced as a whole: the text goes to a new file in the
    /// same folder, which is flushed to disk and then renamed over the old
    /// one, so the old file stays intact when anything fails. The old file's
    /// permission bits are kept; where the local file is a symbolic link, the
    /// file it points to is replaced and the link stays. Nothing is written
    /// when there is no local name, `HOME` is unset or empty, or the local
    /// file exists but is not a regular file this process may write.
    ~Profile() override;

    /// The value of the first entry with key `key` in the first section
    /// named `section`, or `defaultValue` when there is none or `section` or
    /// `key` is null. The text belongs to the profile and stays valid until
    /// that entry is changed or the profile is destroyed.
    const char* getProfileString(const char* section, const char* key, const char* defaultValue) const;
    /// That entry's value read as a decimal number the way strtol reads it
    /// (leading white space and a sign allowed, reading stops at the first
    /// other character, no digits give 0), saturated to the 32-bit range; or
    /// `defaultValue` when there is no such entry.
    Long getProfileLong(const char* section, const char* key, Long defaultValue) const;
    /// Sets the first entry with key `key` in the first section named
    /// `section` to `value`, appending the section and the entry when
    /// missing; memory only. A changed entry from the global file becomes a
    /// local one and is written back.
    ///
    /// Changes nothing when an argument is null or holds what the file
    /// format cannot carry back: a line feed anywhere, a "]" in the section
    /// name, a "=" in the key, or a key starting with "[".
    void writeProfileString(const char* section, const char* key, const char* value);
    /// As `writeProfileString` with the decimal text of `value`.
    void writeProfileLong(const char* section, const char* key, Long value);
    /// True when at least one of the two files was read.
    bool profileFound() const { return found; }

    /// The process-wide mode (see `Mode`).
    static Mode mode() { return _mode; }

    /// The folder of global profile files, `/etc` unless changed. Valid until
    /// the next call of the setter.
    static const char* globalDirectory();
    /// Makes `directory` the folder of global profile files for the profiles
    /// constructed from now on; a null pointer restores `/etc`. The text is
    /// copied. Like `mode()`, the setting is shared by all threads unguarded.
    static void globalDirectory(const char* directory);

    /// The value `mode()` returns: 0 (`GlobalFile`) at load.
    static Mode _mode;

protected:
    class ProfileSection;
    class ProfileEntry;

    /// The first section named exactly `section`, or null (also for a null
    /// `section`). Constant time on average.
    ProfileSection* find(const char* section) const;
    /// Appends a new, empty section named `section` (none for null), even
    /// when one of that name exists, and returns it. The profile owns it.
    ProfileSection* addSection(const char* section);
    /// Reads the lines of the open `file` into the sections, as the file
    /// format above says; entries are marked global while `mode()` is
    /// `GlobalFile`. Does not close `file`; a null `file` reads nothing.
    void processFile(FILE* file);

    /// Header "@ class Zel::Profile *", then "L=" and the local name, " G="
    /// and the global name ("(null)" for a missing name).
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    // The sections in file order, owned, with the first section of each name
    // indexed for lookups.
    class ZEL_HIDDEN SectionChain {
    public:
        SectionChain() = default;
        // Copies every section with its entries.
        SectionChain(const SectionChain& other);
        SectionChain& operator=(const SectionChain& other) = delete;
        ~SectionChain();

        void swap(SectionChain& other) noexcept;
        ProfileSection* find(const char* name) const;
        // Takes `section` and appends it; returns it.
        ProfileSection* append(std::unique_ptr<ProfileSection> section);

        ProfileSection* firstSection = nullptr;
        ProfileSection* lastSection = nullptr;

    private:
        std::unordered_map<std::string_view, ProfileSection*> firstByName;
    };

    // Reads the file at `path` (a null String reads nothing) in `fileMode`.
    ZEL_HIDDEN void readFile(const String& path, Mode fileMode);
    ZEL_HIDDEN ProfileSection* findOrAddSection(const char* section);
    ZEL_HIDDEN void writeBack() const;
    // Null when the path cannot be built.
    ZEL_HIDDEN String localPath() const;
    ZEL_HIDDEN String globalPath() const;
    template <typename Sink>
    ZEL_HIDDEN void dumpTo(Sink& out) const;

    SectionChain sections;
    String localName;   // as passed to the constructor; null when none
    String globalName;  // as passed to the constructor; null when none
    bool found = false;
};

// --- Sections and entries ----------------------------------------------------
// The profile's own building blocks, reachable through `find` and
// `addSection` by classes derived from `Profile`; not exported from the
// shared library. Their texts are owned NUL-terminated copies on the heap.

/// A named section: a chain of entries in file order, each owned.
class ZEL_HIDDEN Profile::ProfileSection {
public:
    /// Copies `name` (null stays none); no entries.
    explicit ProfileSection(const char* name);
    /// Copies the name and every entry, with its origin; `next` is null.
    ProfileSection(const ProfileSection& other);
    ProfileSection& operator=(const ProfileSection&) = delete;
    /// Releases the name and all entries.
    virtual ~ProfileSection();

    /// The first entry whose key equals `key` exactly, or null (also for a
    /// null `key`).
    ProfileEntry* findEntry(const char* key) const;
    /// Appends a new entry, even when the key is already present, and
    /// returns it.
    ProfileEntry* addEntry(const char* key, const char* value);
    ProfileEntry* addEntry(const char* key, Long value);
    /// The value of the first entry with `key`, or `defaultValue`.
    const char* getString(const char* key, const char* defaultValue) const;
    /// The value of the first entry with `key` read as `ProfileEntry::getLong`
    /// reads it, or `defaultValue`.
    Long getLong(const char* key, Long defaultValue) const;
    /// Changes the value of the first entry with `key`, or appends an entry.
    void setString(const char* key, const char* value);
    void setLong(const char* key, Long value);
    /// Writes "[" name "]\n" (when the section has a name), then "key=value\n"
    /// for each entry that has both texts and is not global. False when the
    /// file did not take every byte.
    bool write(FILE* file) const;

    ProfileEntry* firstEntry = nullptr;
    ProfileEntry* lastEntry = nullptr;
    ProfileSection* next = nullptr;  // the following section; not owned
    char* name = nullptr;            // owned; null when none

private:
    ProfileEntry* append(std::unique_ptr<ProfileEntry> entry);
};

/// One `key=value` entry.
class ZEL_HIDDEN Profile::ProfileEntry {
public:
    /// Copies both texts (a null one stays none); global when `mode()` is
    /// `GlobalFile`.
    ProfileEntry(const char* key, const char* value);
    /// As above with the decimal text of `value`.
    ProfileEntry(const char* key, Long value);
    /// Copies key, value and origin; `next` is null.
    ProfileEntry(const ProfileEntry& other);
    ProfileEntry& operator=(const ProfileEntry&) = delete;
    /// Releases both texts.
    virtual ~ProfileEntry();

    /// Replaces the value (null makes it none) and clears `global`, so that
    /// the changed entry is written back.
    void setValue(const char* text);
    void setValue(Long number);
    /// The value read as a decimal number (see `getProfileLong`); 0 without
    /// a value.
    Long getLong() const;

    char* key = nullptr;    // owned; null when none
    char* value = nullptr;  // owned; null when none
    bool global = false;    // came from the global file: not written back
    ProfileEntry* next = nullptr;  // the following entry; not owned
};

}  // namespace Zel

#endif  // ZEL_PROFILE_H
