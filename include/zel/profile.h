// SPDX-License-Identifier: Apache-2.0
// libzel: INI-style profile files.
//
// `Profile` holds an application's settings: named sections of `key=value`
// entries, read when the profile is constructed from up to two files and
// kept in memory:
//
//   * the local file, the user's own settings: `$HOME/<localName>`, or
//     `<localName>` itself when it starts with "/" or "./"; read first,
//     and the only file ever written;
//   * the global file, `<globalDirectory()>/<globalName>` (`/etc` unless
//     the application changes it), machine-wide defaults, read second and
//     never written.
//
// Lookups take the first match, so a key present in both files reads as the
// local value. Changes stay in memory until they are written back to the
// local file, by `save()` or by the destructor; entries that came from the
// global file are not written.
//
// Several processes (and people with an editor) may share one local file.
// A write-back locks the folder of the file against the write-backs of
// other profiles, reads the file as it is on disk then, makes on it only
// the changes this profile made since it was read or last saved, in the
// order made (values set, sections added, keys and sections removed), and
// replaces the file with the result. What the profile did not change keeps
// what is on disk, whoever wrote it. A profile that changed nothing writes
// nothing.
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
// Reading never throws on bad files or arguments: a file that is missing or
// cannot be read is passed over, and a lookup that finds nothing gives the
// caller's default. `save()` throws `ProfileException` when the write-back
// fails; the destructor reports that failure to the log handler (see
// `setLogHandler`) instead. Running out of memory throws std::bad_alloc
// (the destructor swallows it).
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

/// Thrown by `Profile::save()` when the write-back fails. The local file
/// then holds what it held before, and the profile keeps its changes for a
/// later `save()`. `what()` names the file and gives the system's error
/// text. Reasons:
///   1 the local file has no path: `HOME` is unset or empty;
///   2 the folder of the local file could not be locked: another
///     write-back held the lock for 10 seconds, or the lock call failed;
///   3 the local file exists but cannot be read, or is not a regular file;
///   4 the local file cannot be written: the file or its folder refuses or
///     is missing, or a write, the flush to disk or the rename failed;
///   5 the local file's owner and group cannot be given to its new version
///     (a process that is not root rewriting another user's file);
///   6 a symbolic link on the way to the local file was refused: the link
///     or the folder that holds it belongs to a user other than this
///     process's and root, or the link cannot be read or leads through more
///     than 40 links.
class ZEL_API ProfileException : public Exception {
public:
    /// `reason` with `message` (a null `message` is none) and the system's
    /// error number `systemError` (0: none).
    ProfileException(Long reason, const char* message, int systemError);

    /// The message given at construction: what failed, the path, and the
    /// system's error text.
    using Exception::message;
    /// The errno value of the system call that failed; 0 when the library
    /// refused on its own (reason 6 for a link of another user, a file that
    /// is not a regular one).
    int systemError() const noexcept { return error; }

private:
    int error;
};

/// Settings read from a local and a global profile file, held in memory and
/// written back to the local file by `save()` and when the profile is
/// destroyed.
///
/// Copies hold their own sections, entries, names and pending changes:
/// changing one never changes the other, and each writes its own changes
/// back to the local file. One profile must not be used from two threads at
/// once, lookups included (the constructor finds the sections of a file; the
/// first lookup in a section reads its lines), and profiles must not be
/// constructed or destroyed while another thread uses one, since they all
/// share the process-wide `mode()`.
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

    /// Reads the local file, then the global file
    /// `<globalDirectory()>/<globalName>`. The local file is `<localName>`
    /// itself when the name starts with "/" or "./" (a path from the
    /// current folder), else `$HOME/<localName>` (when `HOME` is set and
    /// not empty). Either name may be null: that file is not used, and
    /// without a local name nothing is ever written. A file that does not
    /// exist, cannot be opened or is not a regular file (a folder, a FIFO)
    /// is passed over; `profileFound()` tells whether any was read. Paths
    /// are used whole, never cut. Leaves `mode()` at `Open`, also when it
    /// throws.
    Profile(const char* localName, const char* globalName);
    /// A profile of its own with copies of the sections, entries (with their
    /// origin), names, found flag and pending changes of `other`. Does not
    /// change `mode()`.
    Profile(const Profile& other);
    /// Replaces this profile's sections, entries, names, found flag and
    /// pending changes by copies of `other`'s; nothing is written, and this
    /// profile's own pending changes are dropped. On a failure (memory) this
    /// profile stays as it was.
    Profile& operator=(const Profile& other);
    /// Sets `mode()` to `Closing`, writes the pending changes back as
    /// `save()` does, then releases everything. Never throws: a failed
    /// write-back is reported to the log handler (level error, family
    /// "profile", the message of the `ProfileException` that `save()` would
    /// have thrown), and the changes are lost.
    ~Profile() override;

    /// Writes the changes made since the profile was read or last saved back
    /// to the local file; does nothing when there are none or there is no
    /// local name.
    ///
    /// Under the lock of the file's folder, the file is read as it is on
    /// disk now, the changes are made on it in the order they were made
    /// (keys this profile never touched keep what the file holds), and the
    /// file is replaced as a whole: the text goes to a new file in the same
    /// folder, which is flushed to disk and then renamed over the old one
    /// (the folder synced after it), so the old file stays intact when
    /// anything fails. New files that an
    /// earlier write-back of the same file left in that folder, whose
    /// process no longer exists (one killed while writing), are removed
    /// first.
    ///
    /// The old file's owner, group and permission bits are kept; a new file
    /// is made readable and writable by its owner only (0600). Where the
    /// local file is a symbolic link, the file it points to is replaced and
    /// the link stays; a link is followed only when it and its folder belong
    /// to this process's user or to root.
    ///
    /// What is in memory is not changed: changes other processes made to
    /// the file are seen after `reload()`. Throws `ProfileException` (see
    /// its reasons) when the write-back fails; the file is then unchanged
    /// and the profile keeps its changes for a later `save()`.
    void save();
    /// Reads both files again, as the constructor does, and makes the
    /// pending changes on top of what was read; they stay pending for the
    /// next write-back. Pointers this profile handed out (values, sections,
    /// entries) are invalid afterwards. A file that cannot be read is passed
    /// over, as at construction.
    void reload();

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

    /// That entry's value read as a truth value: "true", "yes", "on" and "1"
    /// are true, "false", "no", "off" and "0" false, in any case and with
    /// blanks (spaces, tabs) around the word allowed; `defaultValue` when
    /// there is no such entry or its value is none of these.
    bool getProfileBool(const char* section, const char* key, bool defaultValue) const;
    /// That entry's value read as a decimal floating-point number with a
    /// full stop before the decimals, whatever the process's locale: an
    /// optional sign, digits with an optional point, an optional exponent
    /// ("1e-3"), with blanks around allowed. `defaultValue` when there is no
    /// such entry or its value is not such a number as a whole (a trailing
    /// unit, a comma as the point, "inf", "nan", a value out of range).
    double getProfileDouble(const char* section, const char* key, double defaultValue) const;
    /// Removes every entry with key `key` from the first section named
    /// `section`; the next write-back removes the key from the file. The
    /// lines that followed a removed entry (comments) stay. Nothing happens
    /// when the profile has no such entry or an argument is null. A key that
    /// the global file also holds reads as its global value once the profile
    /// is read again.
    void removeProfileKey(const char* section, const char* key);
    /// Removes the section named `section` with all its entries; the next
    /// write-back removes it from the file, with the lines written under
    /// it. Nothing happens when there is no such section or `section` is
    /// null.
    void removeProfileSection(const char* section);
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
    /// unless `mode()` is `GlobalFile`. What it reads counts as read from
    /// the file, not as changes: a write-back does not write it. Does not
    /// close `file`; a null `file` reads nothing.
    void processFile(FILE* file);

    /// Header "@ class Zel::Profile *", then "L=" and the local name, " G="
    /// and the global name ("(null)" for a missing name).
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    friend class detail::ProfileContents;
    friend class detail::ProfileSectionData;
    friend class detail::ProfileEntryData;

    // Reads both files into `into`; true when either was read.
    ZEL_HIDDEN bool readFiles(detail::ProfileContents& into);
    // Reads the file at `path` (a null String reads nothing) in `fileMode`;
    // true when it was read.
    ZEL_HIDDEN bool readFile(detail::ProfileContents& into, const String& path, Mode fileMode);
    // Null when there is no local name or no HOME to put it in.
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
// valid until the profile is destroyed, assigned to or reloaded.
//
// Changes made through them are written back like the profile's own, by
// name: a changed or added entry is written back as "set the first entry of
// this key in the first section of this name", so an entry added beside an
// earlier one of the same key (`addEntry`) changes that earlier one in the
// file, and a section added beside one of the same name is the same section
// there.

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
