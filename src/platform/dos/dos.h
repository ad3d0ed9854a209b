// The DOS services the program uses, over the drives A: to Z:. Owns the drive table (what each
// letter holds, stacked diskettes, removable or fixed), the current drive, one current directory
// per drive, the open file handles and the search state of find first / find next. Relies on
// Volume (volume.h) for the media themselves. Every call answers a DOS error number.
//
// Paths are DOS paths as the program writes them: "A:\DOS\UTIL", "\CATS", "CATALOG.DAT",
// "DSKID???.???"; letter case does not matter. ".." never rises above a drive's root, and names
// that DOS could not hold are refused with the error DOS gives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_error.h"
#include "platform/dos/drive_numbers.h"
#include "platform/volumes/volume.h"

namespace tallivo::platform {

// The disk transfer area of a directory search: what find first leaves for find next, and the
// entry found.
struct FindData {
  DirEntry found;                 // the entry found by the last successful call
  std::vector<DirEntry> pending;  // entries still to report, in order
  std::size_t next = 0;
};

// "X.YY" as the command line gives a DOS version: one digit, a point, two digits; 2.00 and
// later. False (major and minor untouched) for anything else.
bool parse_dos_version(std::string_view text, int& major, int& minor);

using FileHandle = int;  // DOS file handle; valid handles are 5 and up

// What open and create accept. any: whatever the medium shows under the name (on a host folder
// a symlink to a file inside it too), as for the files of a diskette being catalogued. own: the
// program's own files (a catalog's three, its journal): a plain file that is itself the entry,
// never reached through a symlink; anything else answers 5 and own_file_refusal says why.
enum class FileUse { any, own };

class Dos {
 public:
  Dos();
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // --- Set-up (command line) ---------------------------------------------------------------
  // Puts a medium into drive. The first medium of a letter is inserted; further
  // ones stack behind it. A letter given a medium exists; A: and B: always exist (empty unless
  // given one). A drive is removable when it is A: or B: or holds an image.
  void add_medium(DriveNumber drive, std::unique_ptr<Volume> medium, bool is_image);
  // Takes out every diskette of drive and inserts medium in their place, its root
  // the drive's current directory: one diskette after another in a run without a keyboard.
  // No file of the drive may be open.
  void replace_media(DriveNumber drive, std::unique_ptr<Volume> medium, bool is_image);
  // Diskettes given to drive; 0 for an empty or missing drive.
  int media_count(DriveNumber drive) const;
  void set_version(int major, int minor);
  // Makes the directory of dos_path ("C:\CATS") current and its drive the current drive (the
  // start directory). Until then the current drive is A:. An error leaves both as they were.
  DosError set_start(const std::string& dos_path);

  // --- INT 21h services ---------------------------------------------------------------------
  void get_version(int& major, int& minor) const;  // 30h
  // 4408h: 0 removable, 1 fixed, or dos_invalid_drive (15) as AX for a letter that does not exist.
  int ioctl_removable(DriveCode drive_code) const;
  DriveNumber current_drive() const;         // 19h
  DosError select_drive(DriveNumber drive);  // 0Eh
  // 47h: current directory of drive_code (or the default drive) without drive and leading "\".
  DosError get_current_dir(DriveCode drive_code, std::string& path) const;
  DosError change_dir(const std::string& dos_path);  // 3Bh; a drive letter in the
                                                     // path also selects that drive
  // 36h: free bytes of drive_code (or the default drive), capped at size_limit; for a bad or empty
  // drive an error, and bytes -1 (the FFFFh of DOS).
  DosError free_space(DriveCode drive_code, std::int32_t& bytes);

  // 4Eh/4Fh: the entries of the pattern's directory whose names match its last component
  // ("*.DAT", "DSKID???.???") and whose attributes the mask admits (dos_names.h), in the order
  // the medium lists them. 18 when nothing (more) matches, 3 for a missing directory, 2 for a
  // pattern no 8.3 name can match.
  DosError find_first(const std::string& pattern_path, std::uint8_t attr_mask, FindData& dta);  // 4Eh
  DosError find_next(FindData& dta);                                                            // 4Fh

  // Handles are 5 and up; with every one in use the answer is 4. A missing directory on the way
  // answers 3; open answers 2 for a missing file or a name DOS could not hold, 5 for a directory
  // or a read-only file; create answers 5 for a name DOS could not create, a directory or a
  // read-only file. Created files get their names in upper case.
  DosError create_file(const std::string& dos_path, FileHandle& handle,
                       FileUse use = FileUse::any);  // 3Ch (truncates)
  DosError open_file(const std::string& dos_path, FileHandle& handle,
                     FileUse use = FileUse::any);  // 3Dh, read/write
  // 3Dh with read access only: a read-only file opens too; writes through the handle fail.
  DosError open_file_read_only(const std::string& dos_path, FileHandle& handle, FileUse use = FileUse::any);
  // A directory ("." the current one) opened for lock_file and unlock_file alone: a lock on a
  // folder, shared or exclusive, as on a file. 3 for a path that is no directory.
  DosError open_directory(const std::string& dos_path, FileHandle& handle);
  // Why the last own file refused for what it is was refused, naming it as the caller did, in
  // one line ("CATALOG.DAT is a symbolic link: refused ..."); empty when none was, or when that
  // name has been opened or created since.
  const std::string& own_file_refusal() const;
  DosError close_file(FileHandle handle);  // 3Eh
  // One positioned transfer (42h + 3Fh/40h): count receives the bytes moved.
  DosError read_at(FileHandle handle, std::int64_t offset, void* buffer, std::size_t n, std::size_t& count);
  DosError write_at(FileHandle handle, std::int64_t offset, const void* data, std::size_t n, std::size_t& count);
  DosError file_size(FileHandle handle, std::int64_t& bytes);
  // Locks the open file for other programs until it is closed: shared for readers, exclusive
  // for a writer, never waiting. 32 (sharing violation) when another program holds a lock that
  // conflicts.
  DosError lock_file(FileHandle handle, bool exclusive);
  // Lets go of lock_file's lock; the file stays open.
  DosError unlock_file(FileHandle handle);
  // A lock on the one byte at offset of the open file (past its end too), beside lock_file's
  // and independent of it; ByteLock::none lets it go; never waiting. 32 when another open file
  // holds a conflicting lock on that byte, 5 for an exclusive one on a file opened read-only.
  DosError lock_byte(FileHandle handle, std::int64_t offset, ByteLock mode);
  // 40h with CX = 0 at a position: the file ends there (cut, or extended with zeros).
  DosError truncate_file(FileHandle handle, std::int64_t length);
  // 68h: what was written through the handle reaches the medium itself.
  DosError commit_file(FileHandle handle);
  // Begins what commit_file does without waiting for it (commit_file then waits), so that
  // several files begun first reach the medium together.
  void start_commit_file(FileHandle handle);
  // What was created, deleted or renamed in the directory dos_dir ("C:\CATS", "C:", "."; ""
  // is the current directory) reaches the medium itself, as commit_file does for a file's bytes.
  DosError commit_directory(const std::string& dos_dir);
  // 41h: 2 / 3 for a missing file or directory, 5 for a directory, a read-only file or a
  // medium that cannot delete.
  DosError delete_file(const std::string& dos_path);
  // 56h: 2 / 3 for a missing source, 5 when the new name is taken or DOS could not hold it,
  // 17 when the two paths lie on different drives.
  // FileUse::own renames the entry itself whatever it is (a symlink is renamed, not followed).
  DosError rename_file(const std::string& from, const std::string& to, FileUse use = FileUse::any);  // 56h
  // 39h: a new directory; 5 when the name is taken or DOS could not hold it. 3Ah: removes an
  // empty directory; 5 when it is not empty or no directory.
  DosError make_dir(const std::string& dos_path);
  DosError remove_dir(const std::string& dos_path);

  // Volume labels through an extended FCB (11h, 16h, 17h) of drive_code (or the default drive).
  // search: label11 receives the label's eleven characters; dos_no_more_files when there is none.
  // create and rename take eleven characters (shorter ones are blank-padded), letter case kept;
  // a label with a character DOS refuses in labels, or all blanks, answers 5, as does create
  // when the disk has a label already; rename answers 18 when it has none.
  DosError fcb_search_label(DriveCode drive_code, std::string& label11);
  DosError fcb_create_label(DriveCode drive_code, const std::string& label11);
  DosError fcb_rename_label(DriveCode drive_code, const std::string& new_label11);
  // Whether the medium in drive_code (or the default drive) cannot be written at all (a
  // read-only image, a disc): asked before a label or marker file is typed for it.
  bool write_protected(DriveCode drive_code);
  // What the medium in drive_code (or the default drive) says of itself, for a record of it
  // beside a catalog; an error for a bad or empty drive.
  struct MediumFacts {
    Volume::Facts facts;
    std::int64_t free_bytes = -1;  // not capped; -1 unknown
    std::string description;       // Volume::description
  };
  DosError medium_facts(DriveCode drive_code, MediumFacts& out);

  // --- Platform only ------------------------------------------------------------------------
  // Inserts the next diskette of a stacked drive (wrapping); the drive's current directory goes
  // back to its root. Returns false when the drive holds fewer than two.
  bool swap_diskette(DriveNumber drive);
  // Drives that hold more than one diskette, for the swap key.
  std::vector<DriveNumber> stacked_drives() const;
  // One line on what each drive holds, for the status line.
  std::string status_text() const;
  // Holds (or releases) the directory names of every medium in every drive, stacked ones too,
  // for a walk over many directories (Volume::hold_directory_names). Holds nest: a hold taken
  // while one is under way changes nothing, and only the release of the first lets go.
  void hold_directory_names(bool held);
  // Gives the file of handle to the permission bits of the file of handle from (a copy that
  // is to be as private as its original).
  DosError copy_permissions(FileHandle from, FileHandle to);
  // Every entry of one directory of the medium in drive_code (or the default drive), as the
  // medium lists it (Volume::list): "." and ".." and the label where the medium has them, each
  // with its long name, exact size and time. dir is the 8.3 names of the directories below the
  // drive's root, in any letter case ("." and ".." are none); the drive's current directory plays
  // no part. 15 / 21 for a bad or empty drive, 3 for a path that is no directory.
  DosError list_entries(DriveCode drive_code, const DosPath& dir, std::vector<DirEntry>& entries);
  // What the medium in drive_code (or the default drive) says of itself (Volume::facts), and
  // its free bytes not capped; 15 / 21 for a bad or empty drive (facts then as unknown).
  DosError volume_facts(DriveCode drive_code, Volume::Facts& facts);
  DosError exact_free_space(DriveCode drive_code, std::int64_t& bytes);
  // File reads and writes made so far: the machine tells work from idling by them.
  std::uint64_t file_transfers() const { return file_transfers_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint64_t file_transfers_ = 0;
};

// What read_file_start does with a file larger than its limit.
enum class Oversize {
  read_start,  // reads its first limit bytes
  read_none,   // reads nothing: bytes stay empty, size says why
};

// The one bounded read of a whole file: from offset 0 of the open file of handle, at most
// limit bytes (fewer when the file is shorter, or when the read comes up short because the
// file shrank), in one transfer. size receives the file's size as DOS gives it; bytes holds
// what was read. Answers the DOS error of the size or the read (bytes then empty).
DosError read_file_start(Dos& dos, FileHandle handle, std::int64_t limit, std::vector<std::uint8_t>& bytes,
                         std::int64_t& size, Oversize oversize = Oversize::read_start);
// The same through a handle of its own: dos_path opened read-only for use, read, closed again.
// Answers the error of the open, the read or the close, in that order.
DosError read_file_start(Dos& dos, const std::string& dos_path, FileUse use, std::int64_t limit,
                         std::vector<std::uint8_t>& bytes, std::int64_t& size);

// Holds the directory names of every medium for as long as it lives.
class DirectoryNamesHeld {
 public:
  explicit DirectoryNamesHeld(Dos& dos) : dos_(dos) { dos_.hold_directory_names(true); }
  ~DirectoryNamesHeld() { dos_.hold_directory_names(false); }
  DirectoryNamesHeld(const DirectoryNamesHeld&) = delete;
  DirectoryNamesHeld& operator=(const DirectoryNamesHeld&) = delete;

 private:
  Dos& dos_;
};

}  // namespace tallivo::platform
