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
//                    without its line feed, and without a carriage return
//                    right before it (or at the end of the file)
//
// Nothing is trimmed (blanks around "=" belong to the key and the value),
// names and keys are compared exactly (case-sensitive), there is no comment
// syntax (";k=v" is an entry with the key ";k"), repeated keys are all kept,
// a repeated section header continues the earlier section, and lines of any
// length are read whole. Lines before the first section header and lines
// without "=" are passed over: they are not entries. A NUL byte ends the
// text of its line. One UTF-8 byte-order mark at the start of a file is
// passed over.
//
// The rewritten local file keeps what a person wrote in it: every line the
// reader passed over (comments, blank lines, notes before the first section)
// is written again right after the line it followed, and the text after a
// section's first "]" stays on its header line. Entries keep their order; a
// repeated section header is merged into the first one, the lines that
// followed it going with the entries that followed it; new entries go at the
// end of their section, new sections at the end of the file. A byte-order
// mark at the start of the local file is written again, and the lines end as
// the first line of the local file ended ("\r\n" or "\n").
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

namespace Zel {

namespace detail {
class ProfileContents;
class ProfileSectionData;
class ProfileEntryData;
}  // namespace detail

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
    /// one, so the old file stays intact when anything fails. New files that
    /// an earlier write-back of the same file left in that folder, whose
    /// process no longer exists (one killed while writing), are removed
    /// first. The old file's permission bits are kept; where the local file
    /// is a symbolic link, the file it points to is replaced and the link
    /// stays. Nothing is written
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
    /// name, a "=" in the key, a key starting with "[", or a value ending
    /// with a carriage return.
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
    /// `GlobalFile`, and the lines passed over are kept for the write-back
    /// unless `mode()` is `GlobalFile`. Does not close `file`; a null `file`
    /// reads nothing.
    void processFile(FILE* file);

    /// Header "@ class Zel::Profile *", then "L=" and the local name, " G="
    /// and the global name ("(null)" for a missing name).
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    friend class detail::ProfileContents;
    friend class detail::ProfileSectionData;
    friend class detail::ProfileEntryData;

    // Reads the file at `path` (a null String reads nothing) in `fileMode`.
    ZEL_HIDDEN void readFile(const String& path, Mode fileMode);
    ZEL_HIDDEN void writeBack() const;
    // Null when the path cannot be built.
    ZEL_HIDDEN String localPath() const;
    ZEL_HIDDEN String globalPath() const;
    template <typename Sink>
    ZEL_HIDDEN void dumpTo(Sink& out) const;

    std::unique_ptr<detail::ProfileContents> contents;  // never null
    String localName;   // as passed to the constructor; null when none
    String globalName;  // as passed to the constructor; null when none
    bool found = false;
};

// --- Sections and entries ----------------------------------------------------
// What a class derived from `Profile` reaches through `find` and
// `addSection`. The profile makes, owns and releases them: they are never
// constructed, copied or deleted by other code, and a pointer to one stays
// valid until the profile is destroyed or assigned to.

/// A named section: its entries in file order.
class ZEL_API Profile::ProfileSection {
public:
    ProfileSection(const ProfileSection&) = delete;
    ProfileSection& operator=(const ProfileSection&) = delete;

    /// The section's name, or null when it has none.
    const char* name() const;
    /// The following section of the profile, or null after the last.
    ProfileSection* next() const;
    /// The first entry in file order, or null when there is none.
    ProfileEntry* firstEntry() const;
    /// The last entry, or null when there is none.
    ProfileEntry* lastEntry() const;

    /// The first entry whose key equals `key` exactly, or null (also for a
    /// null `key`). Constant time on average.
    ProfileEntry* findEntry(const char* key) const;
    /// Appends a new entry with copies of `key` and `value` (a null one
    /// stays none), even when the key is already present, and returns it.
    /// The entry is global when `mode()` is `GlobalFile`.
    ProfileEntry* addEntry(const char* key, const char* value);
    /// As above with the decimal text of `value`.
    ProfileEntry* addEntry(const char* key, Long value);
    /// The value of the first entry with `key`, or `defaultValue`.
    const char* getString(const char* key, const char* defaultValue) const;
    /// The value of the first entry with `key` read as `ProfileEntry::getLong`
    /// reads it, or `defaultValue`.
    Long getLong(const char* key, Long defaultValue) const;
    /// Changes the value of the first entry with `key` (see
    /// `ProfileEntry::setValue`), or appends an entry.
    void setString(const char* key, const char* value);
    /// As `setString` with the decimal text of `value`.
    void setLong(const char* key, Long value);

protected:
    ProfileSection() = default;
    ~ProfileSection() = default;
};

/// One `key=value` entry.
class ZEL_API Profile::ProfileEntry {
public:
    ProfileEntry(const ProfileEntry&) = delete;
    ProfileEntry& operator=(const ProfileEntry&) = delete;

    /// The key, or null when the entry has none.
    const char* key() const;
    /// The value, or null when the entry has none. Valid until the value is
    /// changed or the profile is destroyed.
    const char* value() const;
    /// True when the entry came from the global file and was not changed
    /// since: it is not written back.
    bool global() const;
    /// The following entry of the section, or null after the last.
    ProfileEntry* next() const;

    /// Replaces the value by a copy of `text` (null makes it none) and clears
    /// `global()`, so that the changed entry is written back. `text` may
    /// point into the current value.
    void setValue(const char* text);
    /// As above with the decimal text of `number`.
    void setValue(Long number);
    /// The value read as a decimal number (see `getProfileLong`); 0 without
    /// a value.
    Long getLong() const;

protected:
    ProfileEntry() = default;
    ~ProfileEntry() = default;
};

}  // namespace Zel

#endif  // ZEL_PROFILE_H
